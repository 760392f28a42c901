#include "com/ComDispatch.h"

namespace {
// Every object holds a lock on the module, so a holder in use always has one.
CComCriticalSection* HolderLock()
{
    CComModule* m = AtlModule();
    return m ? &m->TypeInfoHolderLock : nullptr;
}

struct HolderGuard {
    CComCriticalSection* cs;
    explicit HolderGuard(CComCriticalSection* c) : cs(c)
    {
        if (cs)
            cs->Lock();
    }
    ~HolderGuard()
    {
        if (cs)
            cs->Unlock();
    }
};

// Wine's ITypeInfo::Invoke runs a method with its leading arguments and drops
// the surplus ones; Windows refuses the call. Refused here, as on Windows.
HRESULT CheckArgumentCount(ITypeInfo* ti, DISPID id, WORD flags, const DISPPARAMS* params)
{
    if (!params)
        return S_OK; // ITypeInfo::Invoke answers that itself
    TYPEATTR* attr = nullptr;
    if (FAILED(ti->GetTypeAttr(&attr)))
        return S_OK;
    const WORD functions = attr->cFuncs;
    ti->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(ti->GetFuncDesc(i, &f)))
            continue;
        HRESULT hr = S_OK;
        // The dispatch flags and the invocation kinds share their values.
        if (f->memid == id && (f->invkind & flags)) {
            UINT most = static_cast<UINT>(f->cParams);
            if (most > 0 && (f->lprgelemdescParam[most - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL))
                --most;
            if (params->cArgs > most)
                hr = DISP_E_BADPARAMCOUNT;
        }
        ti->ReleaseFuncDesc(f);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace

void CComTypeInfoHolder::AddRef()
{
    HolderGuard g(HolderLock());
    ++m_dwRef;
}

void CComTypeInfoHolder::Release()
{
    HolderGuard g(HolderLock());
    if (--m_dwRef == 0)
        if (ITypeInfo* ti = m_pInfo.exchange(nullptr))
            ti->Release();
}

HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ITypeInfo* ti = m_pInfo.load(std::memory_order_acquire);
    if (!ti) {
        HolderGuard g(HolderLock());
        ti = m_pInfo.load(std::memory_order_relaxed);
        if (!ti) {
            ComPtr<ITypeLib> lib;
            HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, lib.Receive());
            if (FAILED(hr))
                return hr;
            ComPtr<ITypeInfo> loaded;
            hr = lib->GetTypeInfoOfGuid(*m_pguid, loaded.Receive());
            if (FAILED(hr))
                return hr;
            // The cache owns this reference until the last user goes.
            ti = loaded.Detach();
            m_pInfo.store(ti, std::memory_order_release);
        }
    }
    ti->AddRef();
    *info = ti;
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT, LCID lcid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    return GetTI(lcid, info);
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids)
{
    ComPtr<ITypeInfo> ti;
    HRESULT hr = GetTI(lcid, ti.Receive());
    if (FAILED(hr))
        return hr;
    return ti->GetIDsOfNames(names, count, ids);
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* object, DISPID id, REFIID, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr)
{
    SetErrorInfo(0, nullptr);
    ComPtr<ITypeInfo> ti;
    HRESULT hr = GetTI(lcid, ti.Receive());
    if (FAILED(hr))
        return hr;
    hr = CheckArgumentCount(ti.Get(), id, flags, params);
    if (FAILED(hr))
        return hr;
    return ti->Invoke(object, id, flags, params, result, excep, argErr);
}
