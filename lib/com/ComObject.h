#pragma once
// Objects of our small COM layer: the object root, interface maps, plain,
// aggregated and lock-free objects, the class factory and the coclass binding.
//
// A class T used with these templates derives from CComObjectRoot and its
// interfaces, and provides
//   static const ComMapEntry* GetComMap();   // first entry also answers IID_IUnknown
//   static const char* GetClassName();       // name in the trace lines
#include <new>

#include "com/ComModule.h"
#include "com/ComPtr.h"

// Fixed class and member names (CComObjectRoot, m_dwRef ...): the server and
// its tests use them, and the interface-query trace prints the class names.
struct ComMapEntry {
    const IID* iid; // null ends the map
    void* (*cast)(void* object);
    const char* name;
};

// Interface pointer of an object given as T*.
template <class T, class Itf>
void* ComCast(void* object)
{
    return static_cast<Itf*>(static_cast<T*>(object));
}

class CComObjectRoot {
public:
    // All calls arrive on the apartment's one thread: no atomic operations.
    ULONG InternalAddRef() { return static_cast<ULONG>(++m_dwRef); }
    ULONG InternalRelease() { return static_cast<ULONG>(--m_dwRef); }

    // Answers from the map, AddRef through the answered interface (which a
    // contained object forwards to its outer object) and traces the result.
    static HRESULT InternalQueryInterface(void* object, const ComMapEntry* map, const char* className,
                                          REFIID iid, void** ppv);

    long m_dwRef = 0;
    IUnknown* m_pOuterUnknown = nullptr; // set only inside an aggregate
};

inline HRESULT CComObjectRoot::InternalQueryInterface(void* object, const ComMapEntry* map,
                                                      const char* className, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const ComMapEntry* hit = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        hit = map;
    } else {
        for (const ComMapEntry* e = map; e->iid; ++e) {
            if (IsEqualIID(iid, *e->iid)) {
                hit = e;
                break;
            }
        }
    }
    if (!hit) {
        AtlTraceQI(className, iid, nullptr, false);
        return E_NOINTERFACE;
    }
    IUnknown* p = static_cast<IUnknown*>(hit->cast(object));
    p->AddRef();
    *ppv = p;
    AtlTraceQI(className, iid, hit->name, true);
    return S_OK;
}

// A plain object: its own count, one module lock for its life.
template <class Base>
class CComObject final : public Base {
public:
    CComObject() { AtlModule()->Lock(); }
    ~CComObject() { AtlModule()->Unlock(); }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG n = this->InternalRelease();
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        return CComObjectRoot::InternalQueryInterface(static_cast<Base*>(this), Base::GetComMap(),
                                                      Base::GetClassName(), iid, ppv);
    }
};

// The inner object of an aggregate: its IUnknown methods are the outer object's.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }

    STDMETHOD_(ULONG, AddRef)() override { return this->m_pOuterUnknown->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->m_pOuterUnknown->Release(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        return this->m_pOuterUnknown->QueryInterface(iid, ppv);
    }

    // The inner object's own map, reached through the aggregate's own IUnknown.
    HRESULT InternalQueryInterface(REFIID iid, void** ppv)
    {
        return CComObjectRoot::InternalQueryInterface(static_cast<Base*>(this), Base::GetComMap(),
                                                      Base::GetClassName(), iid, ppv);
    }
};

// An aggregated object. Its own IUnknown answers IID_IUnknown with itself and
// hands every other identifier to the contained object's map.
template <class Base>
class CComAggObject final : public IUnknown {
public:
    explicit CComAggObject(IUnknown* outer) : m_contained(outer) { AtlModule()->Lock(); }
    virtual ~CComAggObject() { AtlModule()->Unlock(); }

    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_dwRef); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG n = static_cast<ULONG>(--m_dwRef);
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained.InternalQueryInterface(iid, ppv);
    }

    long m_dwRef = 0;
    CComContainedObject<Base> m_contained;
};

// An object that holds no module lock, its count changed atomically
// (class factories: a registered factory alone keeps no server alive).
template <class Base>
class CComObjectNoLock final : public Base {
public:
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_atomicRef)); }
    STDMETHOD_(ULONG, Release)() override
    {
        LONG n = InterlockedDecrement(&m_atomicRef);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        return CComObjectRoot::InternalQueryInterface(static_cast<Base*>(this), Base::GetComMap(),
                                                      Base::GetClassName(), iid, ppv);
    }

private:
    LONG volatile m_atomicRef = 0;
};

class CComClassFactory : public IClassFactory, public CComObjectRoot {
public:
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return m_pfnCreateInstance(outer, riid, ppv);
    }
    STDMETHOD(LockServer)(BOOL lock) override
    {
        if (lock)
            AtlModule()->Lock();
        else
            AtlModule()->Unlock();
        return S_OK;
    }

    static const ComMapEntry* GetComMap()
    {
        static const ComMapEntry map[] = {
            {&IID_IClassFactory, &ComCast<CComClassFactory, IClassFactory>, "IClassFactory"},
            {nullptr, nullptr, nullptr},
        };
        return map;
    }
    static const char* GetClassName() { return "CComClassFactory"; }

    ComCreatorFn m_pfnCreateInstance = nullptr;
};

// Class-object creator of an ObjectMapEntry: a factory bound to the instance creator.
inline HRESULT AtlCreateClassFactory(ComCreatorFn createInstance, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto* factory = new (std::nothrow) CComObjectNoLock<CComClassFactory>();
    if (!factory)
        return E_OUTOFMEMORY;
    factory->m_pfnCreateInstance = createInstance;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    if (FAILED(hr))
        delete factory;
    return hr;
}

// Sets the thread's error object: GUID iid, source the class's ProgID (none
// when the class is not registered), the description; no help. Returns hr.
HRESULT AtlReportError(REFCLSID clsid, const wchar_t* description, REFIID iid, HRESULT hr);

// Binds T to its class identifier for creation and error reporting.
template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() { return *pclsid; }

    // Instance creator: a plain object without an outer object, an
    // aggregatable one with it. A failed QueryInterface destroys the new object.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        HRESULT hr;
        if (outer) {
            auto* p = new (std::nothrow) CComAggObject<T>(outer);
            if (!p)
                return E_OUTOFMEMORY;
            hr = p->QueryInterface(riid, ppv);
            if (FAILED(hr))
                delete p;
        } else {
            auto* p = new (std::nothrow) CComObject<T>();
            if (!p)
                return E_OUTOFMEMORY;
            hr = p->QueryInterface(riid, ppv);
            if (FAILED(hr))
                delete p;
        }
        return hr;
    }

    static HRESULT Error(const wchar_t* description, REFIID iid, HRESULT hr)
    {
        return AtlReportError(*pclsid, description, iid, hr);
    }
};

inline HRESULT AtlReportError(REFCLSID clsid, const wchar_t* description, REFIID iid, HRESULT hr)
{
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Receive())))
        return hr;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    create->SetDescription(const_cast<LPOLESTR>(description ? description : L""));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.ReceiveVoid())))
        SetErrorInfo(0, info.Get());
    return hr;
}
