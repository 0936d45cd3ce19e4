#include "EnumPins.h"

#include <new>

HRESULT EnumPins::create(IPin* pin, IEnumPins** result) {
  if (!result) return E_POINTER;
  *result = new (std::nothrow) EnumPins(pin);
  return *result ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP EnumPins::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnumPins || riid == IID_IUnknown) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EnumPins::AddRef() { return ++_refCount; }

STDMETHODIMP_(ULONG) EnumPins::Release() {
  // The count is kept in a local because the object may be deleted before the return.
  const LONG count = --_refCount;
  if (count == 0) delete this;
  return count;
}

STDMETHODIMP EnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (fetched) *fetched = 0;
  if (count == 0) return E_INVALIDARG;
  if (!pins) return E_POINTER;
  // COM lets the fetched count be omitted when one element is asked for, and
  // graph managers do so; for more the caller could not learn how many came.
  if (!fetched && count != 1) return E_INVALIDARG;
  ULONG got = 0;
  if (_position == 0) {
    pins[0] = _pin.get();
    pins[0]->AddRef();
    _position = 1;
    got = 1;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP EnumPins::Skip(ULONG count) {
  // A skip past the end leaves the position where it is, as the DirectShow
  // base classes' enumerators do.
  const ULONG left = _position == 0 ? 1 : 0;
  if (count > left) return S_FALSE;
  _position += static_cast<LONG>(count);
  return S_OK;
}

STDMETHODIMP EnumPins::Reset() {
  _position = 0;
  return S_OK;
}

STDMETHODIMP EnumPins::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  return create(_pin.get(), clone);
}
