/*
 * Serves a client's request for a class: the lookup turns a class ID into a factory bound to the
 * matching table entry, and the factory calls that entry's creation function to make objects. Each
 * factory has its own reference count, while the server locks are one count shared by all
 * factories. The unload check needs both the locks and the live objects, factories included, to be
 * at zero.
 */
#include "ClassFactory.h"

#include <exception>
#include <new>

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory))
    return GetInterface(static_cast<IClassFactory*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
  return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  const LONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count > 1 ? count : 1);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An aggregated object can only be handed to its outer object as its
  // non-delegating unknown.
  if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;

  HRESULT hr = S_OK;
  CUnknown* object = nullptr;
  // Creation can fail by throwing, by returning null or by returning an object with a failure in
  // hr; each becomes an HRESULT, since no exception may cross a COM call.
  try {
    object = m_pTemplate->m_lpfnNew(outer, &hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  if (!object) return SUCCEEDED(hr) ? E_OUTOFMEMORY : hr;
  if (FAILED(hr)) {
    // The count is still 0, so there is no reference to release and the object is deleted
    // directly.
    delete object;
    return hr;
  }
  // Hold a reference across the query so a failed query deletes the object
  // through its own Release.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  // After a successful query the count goes from 2 to 1, the caller's reference; after a failed
  // one it goes from 1 to 0.
  object->NonDelegatingRelease();
  return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
  if (lock)
    s_locks.fetch_add(1, std::memory_order_acq_rel);
  else
    s_locks.fetch_sub(1, std::memory_order_acq_rel);
  return S_OK;
}

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                                    void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    if (!templates[i].IsClassID(clsid)) continue;
    auto* factory = new (std::nothrow) CClassFactory(&templates[i]);
    if (!factory) return E_OUTOFMEMORY;
    // The new factory has count 0 and this query takes the first reference. It cannot fail and
    // leak the factory, because riid was checked above.
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadModule() { return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0 ? S_FALSE : S_OK; }
