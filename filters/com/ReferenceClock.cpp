// IReferenceClock on the engine's own time base.
#include "VaAudioRender.h"

// Passes each clock call straight to the engine, taking no filter lock here; arguments go
// unchecked, null pointers included, and the engine's result comes back unchanged.
STDMETHODIMP VaAudioRender::GetTime(REFERENCE_TIME* time) { return _engine.getTime(time); }

STDMETHODIMP VaAudioRender::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                       DWORD_PTR* cookie) {
  return _engine.adviseTime(baseTime, streamTime, event, cookie);
}

STDMETHODIMP VaAudioRender::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE semaphore, DWORD_PTR* cookie) {
  return _engine.advisePeriodic(startTime, periodTime, semaphore, cookie);
}

// The cookie is the one handed out by AdviseTime or AdvisePeriodic; both kinds of request are
// cancelled here.
STDMETHODIMP VaAudioRender::Unadvise(DWORD_PTR cookie) { return _engine.unadvise(cookie); }
