// A reference clock of another filter for tests: the millisecond timer
// from a large base, running a given amount fast or slow. Counts
// references; owned by the test.
#pragma once

#include <atomic>

#include "platform.h"

namespace va::test {

class FastClock final : public IReferenceClock {
 public:
  explicit FastClock(double ppm) : _factor(1.0 + ppm * 1e-6), _origin(timeGetTime()) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IReferenceClock) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IReferenceClock*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = kBase + REFERENCE_TIME(double(DWORD(timeGetTime() - _origin)) * 10000.0 * _factor);
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
  LONG refs() const { return _refs; }

 private:
  static constexpr REFERENCE_TIME kBase = 5000LL * 10000000;  // well away from the renderer's own time
  std::atomic<LONG> _refs{1};
  double _factor;
  DWORD _origin;
};

}  // namespace va::test
