#include "server/Tarnock_atl.h"

#include <cstdlib>

#include "engine/ServerRules.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "server/ServerResources.h"
#include "server/TBusServer.h"

using namespace vorlan::engine;

namespace {

std::string LoadResourceString(HINSTANCE inst, UINT id)
{
    char buf[1024] = {};
    int n = LoadStringA(inst, id, buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
}

std::string Narrow(const wchar_t* w)
{
    if (!w || !*w)
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string s(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(n - 1);
    return s;
}

std::wstring Widen(const std::string& s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    w.resize(n - 1);
    return w;
}

TComModule* CurrentModule() { return dynamic_cast<TComModule*>(AtlModule()); }

HRESULT UpdateTBusServerRegistry(bool doRegister)
{
    TComModule* m = CurrentModule();
    return m ? m->UpdateRegistry(doRegister) : E_UNEXPECTED;
}

const char* NoDescription() { return nullptr; }

ObjectMapEntry g_objectMap[] = {
    {&CLSID_TBusServer, &UpdateTBusServerRegistry, &AtlCreateClassFactory, &TTBusServerImpl::CreateInstance,
     nullptr, 0, &NoDescription},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr},
};

} // namespace

ObjectMapEntry* TarnockObjectMap() { return g_objectMap; }

TComModule::TComModule()
{
    ComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    AskUser = [](const char* text, const char* caption, UINT type) {
        return MessageBoxA(nullptr, text, caption, type);
    };
    ExitProcessFn = [](int code) { std::exit(code); };
}

TComModule::~TComModule()
{
    if (KeepRunning && IsExeServer)
        RevokeClassObjects();
    if (ComInitialized)
        CoUninitialize();
}

std::vector<std::string> TComModule::Parameters() const
{
    if (paramsSet_)
        return params_;
    std::vector<std::string> params;
    for (int i = 1; i < __argc; ++i)
        params.emplace_back(__argv[i] ? __argv[i] : "");
    return params;
}

void TComModule::SetParameters(std::vector<std::string> params)
{
    params_ = std::move(params);
    paramsSet_ = true;
}

void TComModule::ServerInitProc()
{
    Init(TarnockObjectMap(), GetModuleHandleA(nullptr));
    MainThreadId = GetCurrentThreadId();
    InitProcRan = true;

    using serverrules::ServerAction;
    const ServerAction action = serverrules::ChooseServerAction(Parameters());
    switch (action) {
    case ServerAction::Register:
    case ServerAction::RegisterAndServe:
        // Registration runs silently: its result is not looked at.
        RegisterServer(true);
        break;
    case ServerAction::Unregister:
        UnregisterServer();
        break;
    case ServerAction::Serve:
        break;
    }
    KeepRunning = serverrules::KeepsRunning(action);
    if (KeepRunning)
        RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
    else
        ExitProcessFn(0);
}

LONG TComModule::Unlock()
{
    const LONG n = CComModule::Unlock();
    if (serverrules::QuitOnUnlock(n, IsExeServer, Parameters())) {
        // From here on this process is on its way out: a client that comes
        // now must make COM start a new server instead of being handed to
        // this one, whose objects would fail it.
        RevokeClassObjects();
        PostThreadMessageA(MainThreadId, WM_QUIT, 0, 0);
    }
    return n;
}

bool TComModule::ServerTerminateCheck()
{
    if (GetLockCount() <= 0)
        return true;
    HINSTANCE inst = ResourceInstance ? ResourceInstance : GetModuleHandleA(nullptr);
    const std::string caption = LoadResourceString(inst, IDS_COMSERVER_CAPTION);
    const std::string text =
        LoadResourceString(inst, IDS_COMSERVER_TEXT1) + LoadResourceString(inst, IDS_COMSERVER_TEXT2);
    const int answer =
        AskUser(text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL);
    return answer == IDYES;
}

std::string TComModule::RegistryModulePath() const
{
    return serverrules::RegistryModulePath(ModuleFileName(), [](const std::string& longPath) {
        char shortPath[MAX_PATH] = {};
        DWORD n = GetShortPathNameA(longPath.c_str(), shortPath, MAX_PATH);
        return (n > 0 && n < MAX_PATH) ? std::string(shortPath, n) : longPath;
    });
}

HRESULT TComModule::UpdateRegistry(bool doRegister)
{
    const std::string modulePath = RegistryModulePath();
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(Widen(modulePath).c_str(), lib.Receive());
    if (FAILED(hr))
        return hr;
    ComPtr<ITypeInfo> coclass;
    hr = lib->GetTypeInfoOfGuid(CLSID_TBusServer, coclass.Receive());
    if (FAILED(hr))
        return hr;
    serverrules::RegistrationInputs in;
    in.classText = AtlGuidText(CLSID_TBusServer);
    in.progId = kTBusServerProgId;
    Bstr doc;
    if (SUCCEEDED(coclass->GetDocumentation(MEMBERID_NIL, nullptr, doc.Receive(), nullptr, nullptr)))
        in.description = Narrow(doc.Get());
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (FAILED(hr))
        return hr;
    const GUID libid = attr->guid;
    const WORD major = attr->wMajorVerNum, minor = attr->wMinorVerNum;
    lib->ReleaseTLibAttr(attr);
    in.version = serverrules::VersionText(major, minor);
    in.libraryText = AtlGuidText(libid);
    in.serverCommand = serverrules::ServerCommand(modulePath, IsExeServer, InitProcRan);

    if (!doRegister) {
        AtlUnregisterNeutralTypeLib(libid, major, minor);
        for (const auto& key : serverrules::UnregistrationTrees(in))
            AtlRegDeleteTree(HKEY_CLASSES_ROOT, key);
        return S_OK;
    }
    // A failing write does not stop the writes after it.
    for (const auto& e : serverrules::RegistrationEntries(in))
        AtlRegSetString(HKEY_CLASSES_ROOT, e.key, e.valueName, e.data);
    const std::wstring widePath = Widen(modulePath);
    hr = ::RegisterTypeLib(lib.Get(), const_cast<LPOLESTR>(widePath.c_str()), nullptr);
    if (SUCCEEDED(hr))
        AtlRegisterNeutralTypeLib(libid, major, minor, modulePath);
    return hr;
}
