// Control of the clock thread.
//
// Still to come with the advise scheduler: the thread itself
// (clockThreadMain, holding _clockLock for its life), which signals due
// advise requests and starts and stops the ring. Until then the state
// machine of _threadState runs without a thread behind it.
#include "basefilter.h"

HRESULT VaAudioRender::startClockThread() {
  std::lock_guard filter(_filterLock);
  _threadState = 1;
  return S_OK;
}

HRESULT VaAudioRender::stopClockThread() {
  std::lock_guard filter(_filterLock);
  if (_threadState != 0) {
    // With no thread to see the request, it is answered at once.
    _threadState = 0;
    _threadEvent.set();
  }
  return S_OK;
}
