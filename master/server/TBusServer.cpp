#include "server/TBusServer.h"

#include <stdexcept>
#include <string>

#include "engine/Automation.h"
#include "com/Bstr.h"

using namespace vorlan::engine;

const char kTBusServerProgId[] = "Tarnock.TBusServer";

namespace {

BusState* g_image = nullptr;

std::wstring Widen(const char* s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
    w.resize(n - 1);
    return w;
}

// The system's ANSI code page, no flags: unmapped characters become its default character.
std::string AnsiFromBstr(BSTR text)
{
    if (!text || !*text)
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        throw std::runtime_error("The text cannot be converted to the ANSI code page.");
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

BusState& Image()
{
    if (!g_image)
        throw std::runtime_error("The station image is not available.");
    return *g_image;
}

HRESULT RangeError()
{
    return TTBusServerImpl::Error(Widen(automation::kAddressRangeText).c_str(), IID_ITBusServer, E_INVALIDARG);
}

HRESULT TextLengthError()
{
    return TTBusServerImpl::Error(Widen(automation::kLcdTextLengthText).c_str(), IID_ITBusServer, E_INVALIDARG);
}

HRESULT ExceptionError(const std::exception& e)
{
    const char* what = e.what();
    return TTBusServerImpl::Error(Widen(what ? what : "").c_str(), IID_ITBusServer, DISP_E_EXCEPTION);
}

} // namespace

BusState* TBusServerImage() { return g_image; }
void SetTBusServerImage(BusState* image) { g_image = image; }

const ComMapEntry* TTBusServerImpl::GetComMap()
{
    static const ComMapEntry map[] = {
        {&IID_ITBusServer, &ComCast<TTBusServerImpl, ITBusServer>, "ITBusServer"},
        {&IID_IDispatch, &ComCast<TTBusServerImpl, IDispatch>, "IDispatch"},
        {nullptr, nullptr, nullptr},
    };
    return map;
}

STDMETHODIMP TTBusServerImpl::About(BSTR* Name)
{
    if (!Name)
        return E_POINTER;
    try {
        Bstr s(Widen(automation::kAboutText).c_str());
        if (!s)
            throw std::bad_alloc();
        *Name = s.Detach();
        return S_OK;
    } catch (const std::exception& e) {
        return ExceptionError(e);
    }
}

STDMETHODIMP TTBusServerImpl::LCDTxt(int Address, BSTR LCDTxt)
{
    try {
        if (!IsStation(Address))
            return RangeError();
        // The limit counts the client's characters, not the bytes they take
        // in the ANSI code page.
        if (automation::LcdTxt(Image(), Address, AnsiFromBstr(LCDTxt), SysStringLen(LCDTxt)) ==
            automation::Status::TextTooLong)
            return TextLengthError();
        return S_OK;
    } catch (const std::exception& e) {
        return ExceptionError(e);
    }
}

STDMETHODIMP TTBusServerImpl::OutputSet(int Address, int OutValue)
{
    try {
        if (!IsStation(Address))
            return RangeError();
        automation::OutputSet(Image(), Address, OutValue);
        return S_OK;
    } catch (const std::exception& e) {
        return ExceptionError(e);
    }
}

STDMETHODIMP TTBusServerImpl::InputGet(int Address, LONG* InputValue)
{
    if (!InputValue)
        return E_POINTER;
    try {
        if (!IsStation(Address))
            return RangeError();
        std::int32_t v = 0;
        automation::InputGet(Image(), Address, v);
        *InputValue = v;
        return S_OK;
    } catch (const std::exception& e) {
        return ExceptionError(e);
    }
}
