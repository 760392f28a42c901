// bare_server: the yardstick for Tarnock.exe's automation calls. A local
// automation server of ITBusServer written straight on COM: the same type
// library (TYPELIB 1, loaded from the registration once at start), its own
// class and ProgID "TarnockBench.BareServer", a plain station image of its
// own, the same priority class. No class library, no object templates, no
// trace, no error objects.
//
//   bare_server /RegServer     writes its own class and ProgID keys (and the
//                              type library's, only where none is registered)
//   bare_server /UnregServer   removes its own keys again
//   bare_server /Automation    what COM starts: serves until the last object goes
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <string>

#include "server/Tarnock_tlb.h"

namespace {

// {5A798018-E70E-4B37-A885-C260468661F4}
const CLSID CLSID_BareServer = {0x5a798018, 0xe70e, 0x4b37, {0xa8, 0x85, 0xc2, 0x60, 0x46, 0x86, 0x61, 0xf4}};
const char kProgId[] = "TarnockBench.BareServer";

ITypeInfo* g_info = nullptr;  // ITBusServer, loaded once
LONG g_objects = 0;
bool g_automation = false;
DWORD g_cookie = 0;

LONG g_outputs[64];
LONG g_inputs[64];
std::string g_lcd[64];

// The last object of a COM start ends the process; a client that comes now
// makes COM start a new one.
void ObjectGone()
{
    if (InterlockedDecrement(&g_objects) == 0 && g_automation && g_cookie) {
        CoRevokeClassObject(g_cookie);
        g_cookie = 0;
        PostQuitMessage(0);
    }
}

class BareObject : public ITBusServer {
public:
    BareObject() { InterlockedIncrement(&g_objects); }
    virtual ~BareObject() { ObjectGone(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_ITBusServer)) {
            *ppv = static_cast<ITBusServer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        g_info->AddRef();
        *info = g_info;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return g_info->GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override
    {
        return g_info->Invoke(static_cast<ITBusServer*>(this), id, flags, params, result, excep, argErr);
    }

    STDMETHODIMP About(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(L"VORLAN COM server");
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP LCDTxt(int address, BSTR text) override
    {
        if (address < 0 || address > 63)
            return E_INVALIDARG;
        std::string ansi;
        if (text && *text) {
            const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
            if (n <= 0)
                return E_INVALIDARG;
            ansi.resize(n);
            WideCharToMultiByte(CP_ACP, 0, text, -1, &ansi[0], n, nullptr, nullptr);
            ansi.resize(n - 1);
        }
        g_lcd[address] = std::move(ansi);
        return S_OK;
    }
    STDMETHODIMP OutputSet(int address, int value) override
    {
        if (address < 0 || address > 63)
            return E_INVALIDARG;
        g_outputs[address] = value;
        return S_OK;
    }
    STDMETHODIMP InputGet(int address, LONG* value) override
    {
        if (!value)
            return E_POINTER;
        if (address < 0 || address > 63)
            return E_INVALIDARG;
        *value = g_inputs[address];
        return S_OK;
    }

private:
    ULONG refs_ = 0;
};

class BareFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory: COM's references do not decide its life.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        BareObject* object = new BareObject;
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_objects);
        else
            ObjectGone();
        return S_OK;
    }
};

BareFactory g_factory;

bool HasSwitch(const char* name)
{
    for (int i = 1; i < __argc; ++i) {
        const char* a = __argv[i];
        if ((a[0] == '-' || a[0] == '/') && lstrcmpiA(a + 1, name) == 0)
            return true;
    }
    return false;
}

std::string GuidText(REFGUID guid)
{
    wchar_t wide[64] = {};
    StringFromGUID2(guid, wide, 64);
    char text[64] = {};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

void SetKey(const std::string& key, const char* name, const std::string& value)
{
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

int Register(bool doRegister)
{
    const std::string clsKey = "CLSID\\" + GuidText(CLSID_BareServer);
    if (!doRegister) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, clsKey.c_str());
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
        return 0;
    }
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char shortPath[MAX_PATH] = {};
    if (!GetShortPathNameA(path, shortPath, MAX_PATH))
        lstrcpynA(shortPath, path, MAX_PATH);
    SetKey(clsKey, nullptr, "TarnockBench BareServer");
    SetKey(clsKey + "\\LocalServer32", nullptr, std::string(shortPath) + " /Automation");
    SetKey(clsKey + "\\ProgID", nullptr, kProgId);
    SetKey(clsKey + "\\Typelib", nullptr, GuidText(LIBID_Tarnock));
    SetKey(kProgId, nullptr, "TarnockBench BareServer");
    SetKey(std::string(kProgId) + "\\CLSID", nullptr, GuidText(CLSID_BareServer));
    // The type library is Tarnock's: registered by Tarnock.exe, and here only
    // where nobody registered it yet (COM's marshaler needs it).
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(LoadRegTypeLib(LIBID_Tarnock, 1, 0, 0, &lib))) {
        lib->Release();
        return 0;
    }
    wchar_t widePath[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH);
    if (FAILED(LoadTypeLib(widePath, &lib)))
        return 1;
    const HRESULT hr = RegisterTypeLib(lib, widePath, nullptr);
    lib->Release();
    if (SUCCEEDED(hr))
        SetKey("TypeLib\\" + GuidText(LIBID_Tarnock) + "\\1.0\\0\\" + (sizeof(void*) == 8 ? "win64" : "win32"),
               nullptr, path);
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int rc = 0;
    if (HasSwitch("RegServer") || HasSwitch("UnregServer")) {
        rc = Register(HasSwitch("RegServer"));
    } else {
        g_automation = HasSwitch("Automation");
        // Tarnock.exe serves from the high priority class: so does its yardstick.
        SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        ITypeLib* lib = nullptr;
        if (FAILED(LoadRegTypeLib(LIBID_Tarnock, 1, 0, 0, &lib)) ||
            FAILED(lib->GetTypeInfoOfGuid(IID_ITBusServer, &g_info)) ||
            FAILED(CoRegisterClassObject(CLSID_BareServer, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                         &g_cookie))) {
            rc = 1;
        } else {
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
            if (g_cookie)
                CoRevokeClassObject(g_cookie);
        }
        if (g_info)
            g_info->Release();
        if (lib)
            lib->Release();
    }
    CoUninitialize();
    return rc;
}
