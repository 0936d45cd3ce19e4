/*
 * Implements an enumerator that is always at its end, so it needs no position and a clone is
 * simply a new enumerator. Reference counting and the IUnknown query come from CUnknown.
 */
#include "EnumMediaTypes.h"

#include <new>

HRESULT EnumMediaTypes::create(IEnumMediaTypes** result) {
  if (!result) return E_POINTER;
  auto* enumerator = new (std::nothrow) EnumMediaTypes();
  if (!enumerator) {
    *result = nullptr;
    return E_OUTOFMEMORY;
  }
  // The first reference, taken through the interface handed out.
  return enumerator->NonDelegatingQueryInterface(IID_IEnumMediaTypes,
                                                 reinterpret_cast<void**>(result));
}

STDMETHODIMP EnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP EnumMediaTypes::Next(ULONG, AM_MEDIA_TYPE**, ULONG* fetched) {
  // The count is written even though nothing is delivered, so a caller that reads it does not see
  // a stale value.
  if (fetched) *fetched = 0;
  return S_FALSE;
}

STDMETHODIMP EnumMediaTypes::Skip(ULONG) { return S_FALSE; }

STDMETHODIMP EnumMediaTypes::Reset() { return S_OK; }

STDMETHODIMP EnumMediaTypes::Clone(IEnumMediaTypes** clone) {
  // A clone into nowhere is the caller's error, not a success.
  if (!clone) return E_POINTER;
  return create(clone);
}
