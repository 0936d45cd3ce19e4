// IReferenceClock on the renderer's own time base.
//
// Still to come with the advise scheduler: AdviseTime, AdvisePeriodic and
// Unadvise over _singleAdvises and _periodicAdvises, served by the clock
// thread.
#include <algorithm>

#include "basefilter.h"

STDMETHODIMP VaAudioRender::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  std::lock_guard filter(_filterLock);
  if (isStopped()) {
    *time = 0;
    return S_OK;
  }
  // Never backwards between two stop-to-pause steps, even when the time base
  // is moved back.
  _lastTime = std::max(refTimeNow(), _lastTime);
  *time = _lastTime;
  return S_OK;
}

STDMETHODIMP VaAudioRender::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) {
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) {
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::Unadvise(DWORD_PTR) { return E_NOTIMPL; }
