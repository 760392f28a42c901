#include "com/ComModule.h"

#include <cstdio>
#include <vector>

#include "com/ComPtr.h"
#include "win32/RegKey.h"

namespace {

CComModule* g_module = nullptr;
AtlTraceSink g_traceSink = nullptr;

std::wstring Widen(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

} // namespace

CComModule* AtlModule() { return g_module; }

CComModule::CComModule() { g_module = this; }

CComModule::~CComModule()
{
    if (g_module == this)
        g_module = nullptr;
}

HRESULT CComModule::Init(ObjectMapEntry* objectMap, HINSTANCE instance)
{
    ObjectMap = objectMap;
    Instance = ResourceInstance = TypeLibInstance = instance;
    LockCount.store(0);
    return S_OK;
}

LONG CComModule::Lock() { return ++LockCount; }

LONG CComModule::Unlock() { return --LockCount; }

HRESULT CComModule::RegisterClassObjects(DWORD context, DWORD flags)
{
    HRESULT hr = S_OK;
    for (ObjectMapEntry* e = ObjectMap; e && e->clsid && SUCCEEDED(hr); ++e) {
        // COM holds its own reference once registered; ours goes at the end of the step.
        ComPtr<IUnknown> factory;
        hr = e->createClassObject(e->createInstance, IID_IUnknown, factory.ReceiveVoid());
        if (SUCCEEDED(hr))
            hr = CoRegisterClassObject(*e->clsid, factory.Get(), context, flags, &e->cookie);
    }
    return hr;
}

HRESULT CComModule::RevokeClassObjects()
{
    HRESULT hr = S_OK;
    for (ObjectMapEntry* e = ObjectMap; e && e->clsid && SUCCEEDED(hr); ++e) {
        hr = CoRevokeClassObject(e->cookie);
        if (SUCCEEDED(hr))
            e->cookie = 0;
    }
    return hr;
}

HRESULT CComModule::RegisterServer(bool withTypeLibrary)
{
    for (ObjectMapEntry* e = ObjectMap; e && e->clsid; ++e) {
        if (e->description && e->description())
            continue;
        HRESULT hr = e->updateRegistry(true);
        if (FAILED(hr))
            return hr;
    }
    return withTypeLibrary ? RegisterTypeLib() : S_OK;
}

HRESULT CComModule::UnregisterServer()
{
    for (ObjectMapEntry* e = ObjectMap; e && e->clsid; ++e) {
        if (e->description && e->description())
            continue;
        e->updateRegistry(false);
    }
    return S_OK;
}

std::string CComModule::ModuleFileName() const
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(TypeLibInstance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    return std::string(path, n);
}

HRESULT CComModule::RegisterTypeLib()
{
    std::string path = ModuleFileName();
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(Widen(path).c_str(), lib.Receive());
    if (FAILED(hr)) {
        const auto slash = path.find_last_of("\\/:");
        const auto dot = path.find_last_of('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            path.erase(dot);
        path += ".tlb";
        hr = LoadTypeLib(Widen(path).c_str(), lib.Receive());
    }
    if (FAILED(hr))
        return hr;

    const auto cut = path.find_last_of("\\/:");
    const std::wstring widePath = Widen(path);
    const std::wstring helpDir = Widen(cut == std::string::npos ? std::string() : path.substr(0, cut + 1));
    hr = ::RegisterTypeLib(lib.Get(), const_cast<LPOLESTR>(widePath.c_str()),
                           helpDir.empty() ? nullptr : const_cast<LPOLESTR>(helpDir.c_str()));
    if (SUCCEEDED(hr)) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            AtlRegisterNeutralTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, path);
            lib->ReleaseTLibAttr(attr);
        }
    }
    return hr;
}

LONG AtlRegSetString(HKEY root, const std::string& key, const std::string& valueName,
                     const std::string& data)
{
    vorlan::win32::RegKey k;
    LONG rc = k.Create(root, key.c_str(), KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegSetValueExA(k.Get(), valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
}

bool AtlRegGetString(HKEY root, const std::string& key, const std::string& valueName, std::string& data)
{
    vorlan::win32::RegKey k;
    if (k.Open(root, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    const char* name = valueName.empty() ? nullptr : valueName.c_str();
    LONG rc = RegQueryValueExA(k.Get(), name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::vector<char> buf(size + 1, '\0');
    rc = RegQueryValueExA(k.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
    if (rc != ERROR_SUCCESS)
        return false;
    data.assign(buf.data());
    return true;
}

LONG AtlRegDeleteTree(HKEY root, const std::string& key)
{
    // Collect first: deleting while enumerating shifts the indexes.
    std::vector<std::string> subkeys;
    {
        vorlan::win32::RegKey k;
        LONG rc = k.Open(root, key.c_str(), KEY_READ);
        if (rc != ERROR_SUCCESS)
            return rc;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD len = sizeof name;
            if (RegEnumKeyExA(k.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            subkeys.emplace_back(name, len);
        }
    }
    for (const auto& s : subkeys)
        AtlRegDeleteTree(root, key + "\\" + s);
    return RegDeleteKeyA(root, key.c_str());
}

std::string AtlGuidText(REFGUID guid)
{
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(guid, &text)))
        return std::string();
    char buf[64] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
    CoTaskMemFree(text);
    return buf;
}

std::string AtlNeutralTypeLibKey(REFGUID libid, WORD major, WORD minor)
{
    char ver[16];
    std::snprintf(ver, sizeof ver, "%x.%x", major, minor);
    return "TypeLib\\" + AtlGuidText(libid) + "\\" + ver + "\\0";
}

namespace {
// The platform key of this build: a 32-bit and a 64-bit build share the locale key.
const char* TypeLibPlatformKey() { return sizeof(void*) == 8 ? "win64" : "win32"; }
} // namespace

LONG AtlRegisterNeutralTypeLib(REFGUID libid, WORD major, WORD minor, const std::string& path)
{
    return AtlRegSetString(HKEY_CLASSES_ROOT,
                           AtlNeutralTypeLibKey(libid, major, minor) + "\\" + TypeLibPlatformKey(), "", path);
}

LONG AtlUnregisterNeutralTypeLib(REFGUID libid, WORD major, WORD minor)
{
    const std::string locale = AtlNeutralTypeLibKey(libid, major, minor);
    const LONG rc = AtlRegDeleteTree(HKEY_CLASSES_ROOT, locale + "\\" + TypeLibPlatformKey());
    // The locale key goes only when nothing of anyone else's is left in it.
    DWORD subkeys = 1, values = 1;
    {
        vorlan::win32::RegKey k;
        if (k.Open(HKEY_CLASSES_ROOT, locale.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS ||
            RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return rc;
    }
    if (subkeys == 0 && values == 0)
        RegDeleteKeyA(HKEY_CLASSES_ROOT, locale.c_str());
    return rc;
}

void AtlSetTraceSink(AtlTraceSink sink) { g_traceSink = sink; }

namespace {

// Names of refused identifiers as the registry gave them. A script host asks
// every object for IDispatchEx on every call; the registry is read once for
// it. A few slots, reused in turn: a client that asks for ever new
// identifiers cannot make this grow.
struct RefusedName {
    IID iid;
    std::string name;
};
SRWLOCK refusedLock = SRWLOCK_INIT;
RefusedName* refusedNames = new RefusedName[8]{};  // never freed: traces may come at static destruction
unsigned refusedCount = 0;

std::string RefusedInterfaceName(REFIID iid)
{
    std::string name;
    bool known = false;
    AcquireSRWLockShared(&refusedLock);
    for (unsigned i = 0; i < refusedCount && i < 8 && !known; ++i) {
        if (IsEqualIID(iid, refusedNames[i].iid)) {
            name = refusedNames[i].name;
            known = true;
        }
    }
    ReleaseSRWLockShared(&refusedLock);
    if (known)
        return name;
    // Its registered name, else its text.
    const std::string text = AtlGuidText(iid);
    if (!AtlRegGetString(HKEY_CLASSES_ROOT, "Interface\\" + text, "", name) || name.empty())
        name = text;
    AcquireSRWLockExclusive(&refusedLock);
    RefusedName& slot = refusedNames[refusedCount++ % 8];
    slot.iid = iid;
    slot.name = name;
    ReleaseSRWLockExclusive(&refusedLock);
    return name;
}

} // namespace

void AtlTraceQI(const char* className, REFIID iid, const char* interfaceName, bool answered)
{
    std::string name;
    if (IsEqualIID(iid, IID_IUnknown))
        name = "IUnknown";
    else if (interfaceName)
        name = interfaceName;
    else
        name = RefusedInterfaceName(iid);
    std::string line = std::string(className) + " - " + name;
    if (!answered)
        line += " - failed";
    if (g_traceSink) {
        g_traceSink(line.c_str());
    } else {
        line += "\n";
        OutputDebugStringA(line.c_str());
    }
}
