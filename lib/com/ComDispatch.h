#pragma once
// IDispatch through the registered type library, with one shared type-info
// holder per interface.
#include <atomic>

#include "com/ComModule.h"
#include "com/ComPtr.h"

// Fixed class names: the automation object in master/server/ is declared with them,
// and the README's list of names that stay has them.

// Loads the interface's ITypeInfo on first need (LoadRegTypeLib with the
// call's locale) and caches it while objects use it. The load and the user
// count are guarded by the module's TypeInfoHolderLock; once loaded, calls
// read the cache without it (a call comes through a live object, and while
// one lives the cache stays). A failed load is reported and retried on the
// next call.
class CComTypeInfoHolder {
public:
    void AddRef();   // one more object uses the holder
    void Release();  // the last user gone: the cached ITypeInfo is released

    HRESULT GetTI(LCID lcid, ITypeInfo** info); // AddRef'd result
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    HRESULT Invoke(IDispatch* object, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* argErr);

    // Public so that it stays an aggregate for the constant initialisation below.
    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;
    std::atomic<ITypeInfo*> m_pInfo;
    long m_dwRef;
};

template <class Itf, const IID* piid, const GUID* plibid, WORD major = 1, WORD minor = 0,
          class Holder = CComTypeInfoHolder>
class IDispatchImpl : public Itf {
public:
    IDispatchImpl() { _tih.AddRef(); }
    ~IDispatchImpl() { _tih.Release(); }

    STDMETHOD(GetTypeInfoCount)(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return _tih.GetTypeInfo(index, lcid, info);
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return _tih.GetIDsOfNames(riid, names, count, lcid, ids);
    }
    STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override
    {
        return _tih.Invoke(static_cast<Itf*>(this), id, riid, lcid, flags, params, result, excep, argErr);
    }

    static Holder _tih;
};

template <class Itf, const IID* piid, const GUID* plibid, WORD major, WORD minor, class Holder>
Holder IDispatchImpl<Itf, piid, plibid, major, minor, Holder>::_tih = {piid, plibid, major, minor, {}, 0};
