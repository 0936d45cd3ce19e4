#include "Unknown.h"

CUnknown::CUnknown(LPUNKNOWN outer) noexcept : m_pUnknown(outer ? outer : NonDelegatingUnknown()) {}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) return GetInterface(NonDelegatingUnknown(), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
  const LONG count = m_cRef.fetch_add(1, std::memory_order_relaxed) + 1;
  return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // A destructor that takes and drops a reference to itself (directly or
    // through a member it releases) must not come back here and delete twice.
    m_cRef.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count > 1 ? count : 1);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = pUnk;
  if (!pUnk) return E_POINTER;
  pUnk->AddRef();
  return S_OK;
}
