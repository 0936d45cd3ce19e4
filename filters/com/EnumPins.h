// The enumerator over the renderer's one pin. A plain heap object with its
// own reference count; the counted pin keeps the renderer alive meanwhile.
// One thread at a time per enumerator, as COM enumerators are used.
#pragma once

#include <atomic>

#include "platform.h"

#include "ComPtr.h"

class EnumPins final : public IEnumPins {
 public:
  // *result := a new enumerator at the start, with one reference for the
  // caller; E_OUTOFMEMORY.
  static HRESULT create(IPin* pin, IEnumPins** result);

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** clone) override;

 private:
  explicit EnumPins(IPin* pin) noexcept : _pin(pin) {}
  ~EnumPins() = default;

  std::atomic<LONG> _refCount{1};
  ComPtr<IPin> _pin;
  LONG _position = 0;  // 0: the pin is still to come; 1: at the end
};
