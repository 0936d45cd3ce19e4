// The clock thread: from each stop-to-pause step to the following Stop it
// signals due advise requests, starts waiting audio when its time comes and
// stops the ring once the queued audio has played out, then sleeps until the
// next moment it knows of or until _threadEvent is set.
#include <algorithm>
#include <limits>

#include "VaAudioRender.h"

namespace {

constexpr REFERENCE_TIME never = std::numeric_limits<REFERENCE_TIME>::max();
// The thread wakes this long before waiting audio is due (10 ms), which the
// start check's tolerance matches.
constexpr REFERENCE_TIME startLead = 100000;
// How long before the end of the queued audio the ring's silence is laid.
constexpr REFERENCE_TIME silenceLead = 150000;

}  // namespace

HRESULT VaAudioRender::startClockThread() {
  std::lock_guard filter(_filterLock);
  const LONG previous = _threadState;
  if (previous == 1) return S_OK;
  _threadState = 1;
  // A thread asked to end that has not yet seen it simply carries on: it
  // reads the state again before it would end.
  if (previous == 2) return S_OK;
  HANDLE thread = CreateThread(nullptr, 0, &VaAudioRender::clockThreadEntry, this, 0, nullptr);
  if (!thread) {
    _threadState = 0;
    return E_FAIL;
  }
  if (!SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL))
    _log << "error: Could not raise priority of render thread!" << std::endl;
  CloseHandle(thread);
  return S_OK;
}

HRESULT VaAudioRender::stopClockThread() {
  std::lock_guard filter(_filterLock);
  if (_threadState != 0) {
    _threadState = 2;
    _threadEvent.set();
  }
  return S_OK;
}

DWORD WINAPI VaAudioRender::clockThreadEntry(LPVOID renderer) {
  static_cast<VaAudioRender*>(renderer)->clockThreadMain();
  return 0;
}

void VaAudioRender::clockThreadMain() {
  std::lock_guard clock(_clockLock);
  std::unique_lock filter(_filterLock);
  _log << "thread started! " << std::endl;
  while (_threadState != 2) {
    if (isRunningWait()) {
      if (HRESULT hr = checkAudioStart(); FAILED(hr)) {
        notifyEvent(EC_ERRORABORT, hr, 0);
        _threadState = 0;
        _log << "thread stopped! " << std::endl;
        return;
      }
    }
    if (isPlaying()) checkOutOfSamples();
    if (isPlaying()) silenceAhead();

    const REFERENCE_TIME t = refTimeNow();
    REFERENCE_TIME t2 = doSignal(t);
    const REFERENCE_TIME signalled = t2;
    if (isPlaying()) {
      // One pass shortly before the end lays silence behind the queued
      // audio while the ring has room for it; the next at the end stops it.
      const REFERENCE_TIME end = ms2ref(playEndMs());
      const REFERENCE_TIME guard = end - silenceLead;
      t2 = std::min(t2, guard > t ? guard : end);
    }
    const REFERENCE_TIME afterPlay = t2;
    if (isRunningWait()) t2 = std::min(t2, startRefTime() - startLead);
    _nextWake = ref2ms(t2);

    _log << std::endl;
    _log << "t= " << t << " t2= " << signalled << " t2a= " << afterPlay << " t2b= " << t2 << " _nextWake "
         << _nextWake << std::endl;

    // Reset only while holding _filterLock: every set is made under it, so
    // no wake-up request between this pass and the wait is lost.
    _threadEvent.reset();
    const DWORD wake = _nextWake;
    filter.unlock();
    const DWORD now = msecNow();
    // Modular: a wake-up time already past gives the 1 ms minimum.
    const auto ahead = static_cast<std::int32_t>(wake - now);
    const DWORD timeout = wake == std::numeric_limits<DWORD>::max() ? INFINITE : static_cast<DWORD>(std::max(1, ahead));
    WaitForSingleObject(_threadEvent.handle(), timeout);
    filter.lock();
  }
  _threadState = 0;
  _log << "thread stopped! " << std::endl;
}
