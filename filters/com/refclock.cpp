// IReferenceClock on the renderer's own time base: each call under
// _filterLock, answered by the clock scheduler.
#include "VaAudioRender.h"

// Stop and leaveStopped hold this lock while the clock thread ends or starts, so a reading waits
// for either change to finish.
STDMETHODIMP VaAudioRender::GetTime(REFERENCE_TIME* time) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.getTime(time);
}

// By the interface's contract the event is due at the sum, in 100 ns units: 50,000,000 +
// 10,000,000 is 6 s on this clock.
STDMETHODIMP VaAudioRender::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                       DWORD_PTR* cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.adviseTime(baseTime, streamTime, event, cookie);
}

// Here startTime is already a time on this clock, with no base to add.
STDMETHODIMP VaAudioRender::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE semaphore, DWORD_PTR* cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.advisePeriodic(startTime, periodTime, semaphore, cookie);
}

// One entry point cancels cookies from both advise calls.
STDMETHODIMP VaAudioRender::Unadvise(DWORD_PTR cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.unadvise(cookie);
}
