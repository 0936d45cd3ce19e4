// The input pin's media type enumerator: the pin proposes no types of its
// own, so the list is empty. A COM base object without outer unknown.
#pragma once

#include "platform.h"

#include "Unknown.h"

class EnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  // *result := a new enumerator with one reference for the caller;
  // E_POINTER, E_OUTOFMEMORY.
  static HRESULT create(IEnumMediaTypes** result);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

 private:
  EnumMediaTypes() noexcept : CUnknown(nullptr) {}
};
