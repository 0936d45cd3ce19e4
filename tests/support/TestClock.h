// A reference clock of another filter for tests: the millisecond timer
// from a large base, running a given amount fast or slow. Counts
// references; owned by the test.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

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

// How fast a millisecond reading (SLAVE_ACCUMERROR) grows, in ms per second,
// from readings every 100 ms over `seconds`. The renderer moves its own clock
// toward the device in 5 ms steps; a jump of 3 ms or more between two
// readings is such a step, not drift, and is left out (and counted).
inline double driftPerSecond(const std::function<LONG()>& read, double seconds, int& steps) {
  steps = 0;
  LONG previous = read();
  const DWORD start = timeGetTime();
  double drift = 0;
  while (DWORD(timeGetTime() - start) < DWORD(seconds * 1000)) {
    Sleep(100);
    const LONG now = read();
    if (std::abs(now - previous) >= 3)
      ++steps;
    else
      drift += double(now - previous);
    previous = now;
  }
  return drift * 1000.0 / double(DWORD(timeGetTime() - start));
}

}  // namespace va::test
