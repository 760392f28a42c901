// e2e_hostile_client: a careless or hostile C++ client of the automation
// server, for the calls a script cannot make. Each named case makes one bad
// call and prints its result, then the same object must answer About and
// InputGet(7) correctly:
//
//   e2e_hostile_client CASE...
//   <case>: error 0xXXXXXXXX | <case>: no error
//   <case>: next call ok | <case>: next call failed: ...
//   END
//
// The cases are the rows marked "cpp" in tests/master/e2e_server.sh.
//
//   e2e_hostile_client --hold
// creates its object, prints "holding" and calls About until it is killed:
// the client that dies while it holds an object.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "server/Tarnock_tlb.h"

namespace {

// A number argument, a Long unless said otherwise.
VARIANT Arg(double v, VARTYPE type = VT_I4)
{
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_R8;
    V_R8(&x) = v;
    if (type != VT_R8)
        VariantChangeType(&x, &x, 0, type);
    return x;
}

// IDispatch::Invoke as a method with the arguments in call order.
HRESULT Invoke(IDispatch* d, DISPID id, std::initializer_list<VARIANT> args)
{
    VARIANT reversed[4];
    UINT n = 0;
    for (auto it = args.end(); it != args.begin() && n < 4;)
        reversed[n++] = *--it;
    DISPPARAMS params = {n ? reversed : nullptr, nullptr, n, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ex = {};
    UINT argErr = 0;
    const HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &ex, &argErr);
    VariantClear(&result);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);
    // The server's own error comes back in the exception.
    return hr == DISP_E_EXCEPTION && FAILED(ex.scode) ? ex.scode : hr;
}

struct Case {
    const char* name;
    std::function<HRESULT(ITBusServer*)> call;
};

const Case kCases[] = {
    {"unknown-dispid", [](ITBusServer* s) { return Invoke(s, 99, {}); }},
    {"dispid-value", [](ITBusServer* s) { return Invoke(s, DISPID_VALUE, {Arg(3)}); }},
    {"unknown-name",
     [](ITBusServer* s) {
         LPOLESTR name = const_cast<LPOLESTR>(L"Reset");
         DISPID id = 0;
         return s->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
     }},
    {"surplus-invoke", [](ITBusServer* s) { return Invoke(s, 3, {Arg(3), Arg(5), Arg(7)}); }},
    {"missing-invoke", [](ITBusServer* s) { return Invoke(s, 4, {}); }},
    {"long-overflow-invoke", [](ITBusServer* s) { return Invoke(s, 3, {Arg(3), Arg(1e10, VT_R8)}); }},
    {"proxy-refuses-null-out-about", [](ITBusServer* s) { return s->About(nullptr); }},
    {"proxy-refuses-null-out-inputget", [](ITBusServer* s) { return s->InputGet(7, nullptr); }},
    {"address-range-vtable", [](ITBusServer* s) { return s->OutputSet(64, 1); }},
    {"text-1mb-vtable",
     [](ITBusServer* s) {
         BSTR t = SysAllocStringLen(nullptr, 1 << 20);
         if (!t)
             return E_OUTOFMEMORY;
         for (UINT i = 0; i < (1u << 20); ++i)
             t[i] = L'x';
         const HRESULT hr = s->LCDTxt(3, t);
         SysFreeString(t);
         return hr;
     }},
};

// The same object answers correctly after the bad call.
std::string NextCall(ITBusServer* s)
{
    BSTR about = nullptr;
    HRESULT hr = s->About(&about);
    const bool aboutOk = SUCCEEDED(hr) && about && std::wcscmp(about, L"VORLAN COM server") == 0;
    SysFreeString(about);
    if (!aboutOk)
        return "About gave 0x" + std::to_string(static_cast<unsigned long>(hr));
    LONG v = 12345;
    hr = s->InputGet(7, &v);
    if (FAILED(hr) || v == 12345)
        return "InputGet(7) gave 0x" + std::to_string(static_cast<unsigned long>(hr));
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    if (FAILED(CoInitialize(nullptr))) {
        std::printf("CoInitialize failed\nEND\n");
        return 1;
    }
    ITBusServer* s = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TBusServer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITBusServer,
                                  reinterpret_cast<void**>(&s));
    if (FAILED(hr)) {
        std::printf("CoCreateInstance failed: 0x%08lX\nEND\n", static_cast<unsigned long>(hr));
        CoUninitialize();
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) {
        std::printf("holding\n");
        std::fflush(stdout);
        for (;;) {
            BSTR about = nullptr;
            if (FAILED(s->About(&about)))
                Sleep(100);
            SysFreeString(about);
        }
    }
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        const Case* c = nullptr;
        for (const Case& k : kCases)
            if (std::strcmp(k.name, argv[i]) == 0)
                c = &k;
        if (!c) {
            std::printf("%s: unknown case\n", argv[i]);
            rc = 2;
            continue;
        }
        hr = c->call(s);
        if (FAILED(hr))
            std::printf("%s: error 0x%08lX\n", c->name, static_cast<unsigned long>(hr));
        else
            std::printf("%s: no error\n", c->name);
        const std::string next = NextCall(s);
        std::printf("%s: next call %s\n", c->name, next.empty() ? "ok" : ("failed: " + next).c_str());
        std::fflush(stdout);
    }
    s->Release();
    CoUninitialize();
    std::printf("END\n");
    std::fflush(stdout);
    return rc;
}
