// Enumerators over the one pin and the one media type of the source.
//
// Thread contract: one thread at a time per enumerator.
#pragma once

#include "ComPtr.h"
#include "MediaType.h"
#include "Unknown.h"
#include "platform.h"

namespace va::host {

// Holds the pin by reference, so the pin stays valid for as long as the enumerator or a clone of
// it exists.
class EnumOnePin final : public CUnknown, public IEnumPins {
 public:
  explicit EnumOnePin(IPin* pin) : CUnknown(nullptr), _pin(pin) {}
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** clone) override;

  // On success the caller owns the one reference in *out; when memory runs out *out is null.
  static HRESULT create(IPin* pin, IEnumPins** out);

 private:
  ComPtr<IPin> _pin;
  // Only 0 or 1; Skip computes 1 - _position in unsigned arithmetic and relies on that.
  ULONG _position = 0;
};

// Keeps its own copy of the type, so a caller may pass a local that goes away after create.
class EnumOneMediaType final : public CUnknown, public IEnumMediaTypes {
 public:
  explicit EnumOneMediaType(const CMediaType& type) : CUnknown(nullptr), _type(type) {}
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

  static HRESULT create(const CMediaType& type, IEnumMediaTypes** out);

 private:
  CMediaType _type;
  ULONG _position = 0;
};

}  // namespace va::host
