/*
 * Hands out a single stored pin or media type through the COM enumerator interfaces. Each
 * enumerator keeps a position that is 0 before its item has been taken and 1 after; Next and Skip
 * move it forward and Reset puts it back. Both Next methods share one template and differ only in
 * how they fill the caller's slot. Clone goes through the same create function as a first
 * enumerator and then copies the position.
 */
#include "Enumerators.h"

#include "ComObject.h"

namespace va::host {

namespace {

// Next over a list of one item: S_OK when all that was asked for came.
template <class Item, class Fill>
HRESULT nextOfOne(ULONG& position, ULONG count, Item* items, ULONG* fetched, Fill fill) {
  if (!items) return E_POINTER;
  // Without fetched, a caller asking for several items could not learn how many slots were filled.
  if (count > 1 && !fetched) return E_POINTER;
  ULONG got = 0;
  if (count > 0 && position == 0) {
    // The position moves only after a successful fill, so a Next that ran out of memory can be
    // repeated.
    if (!fill(items[0])) return E_OUTOFMEMORY;
    position = 1;
    got = 1;
  }
  if (fetched) *fetched = got;
  // Asking for 3 at position 0 fills one slot and gives S_FALSE; asking for 0 gives S_OK.
  return got == count ? S_OK : S_FALSE;
}

}  // namespace

HRESULT STDMETHODCALLTYPE EnumOnePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP EnumOnePin::Next(ULONG count, IPin** pins, ULONG* fetched) {
  return nextOfOne(_position, count, pins, fetched, [&](IPin*& slot) {
    slot = _pin.get();
    // The caller receives a reference of its own and must release it.
    slot->AddRef();
    return true;
  });
}

STDMETHODIMP EnumOnePin::Skip(ULONG count) {
  // At position 0 one item is left: Skip(1) gives S_OK, Skip(2) also ends at 1 but gives S_FALSE.
  const ULONG left = 1 - _position;
  _position = count >= left ? 1 : _position;
  return count <= left ? S_OK : S_FALSE;
}

STDMETHODIMP EnumOnePin::Reset() {
  _position = 0;
  return S_OK;
}

STDMETHODIMP EnumOnePin::Clone(IEnumPins** clone) {
  if (!clone) return E_POINTER;
  HRESULT hr = create(_pin.get(), clone);
  if (SUCCEEDED(hr)) static_cast<EnumOnePin*>(*clone)->_position = _position;
  return hr;
}

HRESULT EnumOnePin::create(IPin* pin, IEnumPins** out) {
  if (!out) return E_POINTER;
  ComPtr<IEnumPins> made = makeComObject<EnumOnePin, IEnumPins>(pin);
  *out = made.detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE EnumOneMediaType::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP EnumOneMediaType::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  return nextOfOne(_position, count, types, fetched, [&](AM_MEDIA_TYPE*& slot) {
    // The slot gets a freshly allocated copy, which the caller frees; null here becomes
    // E_OUTOFMEMORY.
    slot = CreateMediaType(&_type);
    return slot != nullptr;
  });
}

STDMETHODIMP EnumOneMediaType::Skip(ULONG count) {
  const ULONG left = 1 - _position;
  _position = count >= left ? 1 : _position;
  return count <= left ? S_OK : S_FALSE;
}

STDMETHODIMP EnumOneMediaType::Reset() {
  _position = 0;
  return S_OK;
}

STDMETHODIMP EnumOneMediaType::Clone(IEnumMediaTypes** clone) {
  if (!clone) return E_POINTER;
  HRESULT hr = create(_type, clone);
  // The downcast holds because create makes exactly this class.
  if (SUCCEEDED(hr)) static_cast<EnumOneMediaType*>(*clone)->_position = _position;
  return hr;
}

HRESULT EnumOneMediaType::create(const CMediaType& type, IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  ComPtr<IEnumMediaTypes> made = makeComObject<EnumOneMediaType, IEnumMediaTypes>(type);
  *out = made.detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace va::host
