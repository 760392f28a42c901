#pragma once
// Module base of our small COM layer: lock count, critical sections, the
// table of creatable classes, class-object registration, type-library
// registration and registry helpers. Holds nothing of any one server's rules.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <string>

// Fixed class and member names: the server's module derives from them and
// the README's list of names that stay has them.
class CComCriticalSection {
public:
    CComCriticalSection() { InitializeCriticalSection(&cs_); }
    ~CComCriticalSection() { DeleteCriticalSection(&cs_); }
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class CComCritSecLock {
public:
    explicit CComCritSecLock(CComCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~CComCritSecLock() { cs_.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    CComCriticalSection& cs_;
};

// Makes an instance: without an outer object a plain one, with one an aggregated one.
typedef HRESULT (*ComCreatorFn)(IUnknown* outer, REFIID riid, void** ppv);

// One creatable class. A map ends with an entry whose clsid is null.
struct ObjectMapEntry {
    const CLSID* clsid;
    HRESULT (*updateRegistry)(bool doRegister);
    HRESULT (*createClassObject)(ComCreatorFn createInstance, REFIID riid, void** ppv);
    ComCreatorFn createInstance;
    IUnknown* classFactory; // not cached by this layer; kept for the table's shape
    DWORD cookie;           // filled by CoRegisterClassObject
    const char* (*description)(); // null result: included in register/unregister all
};

class CComModule {
public:
    // The last module constructed becomes the one objects lock (see AtlModule()).
    CComModule();
    virtual ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    HRESULT Init(ObjectMapEntry* objectMap, HINSTANCE instance);

    virtual LONG Lock();
    // Returns the new count.
    virtual LONG Unlock();
    LONG GetLockCount() const { return LockCount.load(); }

    HRESULT RegisterClassObjects(DWORD context, DWORD flags);
    HRESULT RevokeClassObjects();
    HRESULT RegisterServer(bool withTypeLibrary);
    HRESULT UnregisterServer();
    // The module's own type library (".tlb" beside it as fallback).
    HRESULT RegisterTypeLib();

    // GetModuleFileNameA of the type-library instance (260 characters at most).
    std::string ModuleFileName() const;

    ObjectMapEntry* ObjectMap = nullptr;
    HINSTANCE Instance = nullptr;
    HINSTANCE ResourceInstance = nullptr;
    HINSTANCE TypeLibInstance = nullptr;
    std::atomic<LONG> LockCount{0};
    CComCriticalSection TypeInfoHolderLock; // guards every CComTypeInfoHolder
    CComCriticalSection ObjectMapLock;
};

// The module objects and class factories lock; null before one is constructed.
CComModule* AtlModule();

// ---- registry, under any root (HKEY_CLASSES_ROOT for servers) ----

// Creates or opens the key and writes one REG_SZ value (empty name: default value).
LONG AtlRegSetString(HKEY root, const std::string& key, const std::string& valueName,
                     const std::string& data);
// Reads one REG_SZ value; false when the key or value is missing.
bool AtlRegGetString(HKEY root, const std::string& key, const std::string& valueName,
                     std::string& data);
// Deletes every subkey depth first, then the key. A key that cannot be opened is left alone.
LONG AtlRegDeleteTree(HKEY root, const std::string& key);

// "{XXXXXXXX-...}" as StringFromCLSID writes it, in ANSI characters.
std::string AtlGuidText(REFGUID guid);

// Wine's type-library marshaler finds a library only under the neutral locale
// (TypeLib\{libid}\<ver>\0\win32 or win64); registration writes that entry too.
LONG AtlRegisterNeutralTypeLib(REFGUID libid, WORD major, WORD minor, const std::string& path);
// Removes this build's platform key, then the locale key if nothing else is
// left in it (another build's platform key stays). Run it before the library's
// own keys are removed, or its version key is left behind.
LONG AtlUnregisterNeutralTypeLib(REFGUID libid, WORD major, WORD minor);
std::string AtlNeutralTypeLibKey(REFGUID libid, WORD major, WORD minor);

// ---- trace of QueryInterface answers ----

// Receives each trace line without its line end; null restores OutputDebugStringA.
typedef void (*AtlTraceSink)(const char* line);
void AtlSetTraceSink(AtlTraceSink sink);
// "<class> - <interface>" or "<class> - <interface> - failed".
void AtlTraceQI(const char* className, REFIID iid, const char* interfaceName, bool answered);
