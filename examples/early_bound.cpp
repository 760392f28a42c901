// A C++ client of the Tarnock automation server, bound early: it calls
// ITBusServer through its vtable, as COM marshals it to the running server
// (COM starts Tarnock.exe with /Automation when none runs).
//
//   early_bound [station [value [input-station [text]]]] [--repeat N] [--progid ID]
//
// Defaults: station 3, value 5, input station 7, text "Hello from C++".
// With --repeat N it makes the four calls N times more and prints the rate.
// With --progid it creates that class instead of TBusServer (any server of
// ITBusServer, such as the benchmark's bare one).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/Tarnock_tlb.h"

namespace {

std::wstring Widen(const char* s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

std::string Narrow(const wchar_t* w)
{
    if (!w)
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(n > 0 ? n - 1 : 0);
    return s;
}

// The server's error object, if it left one, else the bare code.
bool Check(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr))
        return true;
    std::string text;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR d = nullptr;
        if (SUCCEEDED(info->GetDescription(&d)) && d)
            text = Narrow(d);
        SysFreeString(d);
        info->Release();
    }
    std::printf("%s failed: 0x%08lX %s\n", what, static_cast<unsigned long>(hr), text.c_str());
    return false;
}

int Run(ITBusServer* server, int station, int value, int inStation, const std::string& text, long repeat)
{
    BSTR about = nullptr;
    if (!Check(server->About(&about), "About"))
        return 1;
    std::printf("About: %s\n", Narrow(about).c_str());
    SysFreeString(about);

    if (!Check(server->OutputSet(station, value), "OutputSet"))
        return 1;
    std::printf("OutputSet(%d, %d): done\n", station, value);

    BSTR lcd = SysAllocString(Widen(text.c_str()).c_str());
    const HRESULT hr = server->LCDTxt(station, lcd);
    SysFreeString(lcd);
    if (!Check(hr, "LCDTxt"))
        return 1;
    std::printf("LCDTxt(%d, \"%s\"): done\n", station, text.c_str());

    LONG input = 0;
    if (!Check(server->InputGet(inStation, &input), "InputGet"))
        return 1;
    std::printf("InputGet(%d): %ld\n", inStation, static_cast<long>(input));

    if (repeat > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < repeat; ++i) {
            BSTR s = nullptr;
            if (!Check(server->About(&s), "About"))
                return 1;
            SysFreeString(s);
            if (!Check(server->OutputSet(station, value), "OutputSet") ||
                !Check(server->InputGet(inStation, &input), "InputGet"))
                return 1;
            lcd = SysAllocString(Widen(text.c_str()).c_str());
            const HRESULT h = server->LCDTxt(station, lcd);
            SysFreeString(lcd);
            if (!Check(h, "LCDTxt"))
                return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("calls: %ld in %.3f s, %.0f calls/s\n", 4 * repeat, seconds,
                    seconds > 0 ? 4 * repeat / seconds : 0.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int station = 3, value = 5, inStation = 7;
    std::string text = "Hello from C++";
    long repeat = 0;
    const char* progId = nullptr;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        if (std::strcmp(argv[i], "--progid") == 0 && i + 1 < argc) {
            progId = argv[++i];
            continue;
        }
        switch (positional++) {
        case 0: station = std::atoi(argv[i]); break;
        case 1: value = std::atoi(argv[i]); break;
        case 2: inStation = std::atoi(argv[i]); break;
        case 3: text = argv[i]; break;
        default:
            std::fprintf(stderr, "usage: early_bound [station [value [input-station [text]]]] [--repeat N] [--progid ID]\n");
            return 2;
        }
    }

    int rc = 1;
    if (FAILED(CoInitialize(nullptr))) {
        std::printf("CoInitialize failed\n");
    } else {
        ITBusServer* server = nullptr;
        CLSID clsid = CLSID_TBusServer;
        if (Check(progId ? CLSIDFromProgID(Widen(progId).c_str(), &clsid) : S_OK, "CLSIDFromProgID") &&
            Check(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_ITBusServer,
                                   reinterpret_cast<void**>(&server)),
                  "CoCreateInstance")) {
            rc = Run(server, station, value, inStation, text, repeat);
            server->Release();
        }
        CoUninitialize();
    }
    std::printf("END\n");
    std::fflush(stdout);
    return rc;
}
