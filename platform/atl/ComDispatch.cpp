#include "platform/atl/ComDispatch.h"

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
            ITypeLib* lib = nullptr;
            HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &lib);
            if (FAILED(hr))
                return hr;
            hr = lib->GetTypeInfoOfGuid(*m_pguid, &ti);
            lib->Release();
            if (FAILED(hr))
                return hr;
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
    ITypeInfo* ti = nullptr;
    HRESULT hr = GetTI(lcid, &ti);
    if (FAILED(hr))
        return hr;
    hr = ti->GetIDsOfNames(names, count, ids);
    ti->Release();
    return hr;
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* object, DISPID id, REFIID, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr)
{
    SetErrorInfo(0, nullptr);
    ITypeInfo* ti = nullptr;
    HRESULT hr = GetTI(lcid, &ti);
    if (FAILED(hr))
        return hr;
    hr = ti->Invoke(object, id, flags, params, result, excep, argErr);
    ti->Release();
    return hr;
}
