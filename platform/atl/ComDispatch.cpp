#include "platform/atl/ComDispatch.h"

#include <utility>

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
        m_pInfo.Reset();
}

HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    HolderGuard g(HolderLock());
    if (!m_pInfo) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, lib.Receive());
        if (FAILED(hr))
            return hr;
        ComPtr<ITypeInfo> ti;
        hr = lib->GetTypeInfoOfGuid(*m_pguid, ti.Receive());
        if (FAILED(hr))
            return hr;
        m_pInfo = std::move(ti);
    }
    *info = ComPtr<ITypeInfo>(m_pInfo).Detach();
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
    return ti->Invoke(object, id, flags, params, result, excep, argErr);
}
