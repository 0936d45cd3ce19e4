// The filter's state changes: stop, pause and run, the steps from stopped to
// paused, and the clock the graph runs on.
#include "RenderEngine.h"

RenderEngine::StateLocks RenderEngine::lockForStoppedChange() {
  StateLocks locks{std::unique_lock(_receiveLock, std::defer_lock), std::unique_lock(_filterLock)};
  if (!_status.isStopped()) return locks;
  // Stopped: no delivery waits while holding _receiveLock, so it can be
  // taken in the lock order without blocking on the streaming side. The
  // state may change while _filterLock is free; callers look again.
  locks.filter.unlock();
  locks.receive.lock();
  locks.filter.lock();
  return locks;
}

HRESULT RenderEngine::leaveStopped() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  if (!_services.connected || !_services.connected()) return VFW_E_NOT_CONNECTED;
  _status.stop2pause();
  _ringFailed = false;
  _ring.forgetLoss();
  _stats.reset();
  _clockScheduler.restart();
  // The connection may have changed while stopped: the stretcher is the
  // connection format's, not an earlier one's.
  if (!_rateBridge.stretcherFits()) _rateBridge.initStretch();
  if (HRESULT hr = setupBuffer(0); FAILED(hr)) return hr;
  return _clockScheduler.startClockThread();
}

HRESULT RenderEngine::stop() {
  std::lock_guard filter(_filterLock);
  _log << "Stop" << std::endl;
  if (!_status.isStopped()) {
    logStatistics();
    _clockScheduler.stopClockThread();
    // Sound still playing fades out before the ring goes.
    if (_status.isPlaying()) _ring.fadeOut();
    releaseBuffer();
    _status.toStopped();
    _endOfStreamHeld = false;
  }
  return S_OK;
}

HRESULT RenderEngine::pause() {
  StateLocks locks = lockForStoppedChange();
  _log << "Pause: " << _status.getRenderWhenPaused() << std::endl;
  if (_status.isStopped()) return leaveStopped();
  if (_status.isPaused()) return S_OK;
  if (_status.isPlaying() && !_status.getRenderWhenPaused()) {
    // The device plays on through a fade-out; the waiting audio then starts
    // where the fade began.
    SoundRing::FadedStop faded{0, _status.msecNow(), false};
    if (_ring.present()) faded = _ring.stop();
    _status.play2wait(faded.at, _status.bytes2time(faded.played));
    if (_ring.present() && !faded.remains) stopPlayback();
  }
  _status.run2pause();
  return S_OK;
}

HRESULT RenderEngine::run(REFERENCE_TIME tStart) {
  StateLocks locks = lockForStoppedChange();
  _log << "Run: " << tStart << std::endl;
  // A failed stop-to-pause does not stop Run: the renderer runs without what
  // could not be made.
  if (_status.isStopped()) leaveStopped();
  // Another filter's clock gives tStart in its own time; the renderer plays
  // on its own clock from the same moment.
  const REFERENCE_TIME offset = foreignClockOffset();
  if (_graphClock) _stats.clockOffsetAtRun(offset);
  _status.pause2run(tStart - offset);
  if (!_services.connected || !_services.connected()) {
    _log << "Run: EC_COMPLETE" << std::endl;
    notifyEvent(EC_COMPLETE, S_OK, filterParameter());
  }
  // A stretcher already built for this rate and format keeps what it holds:
  // a new one would start with its latency as silence, a gap in audio that
  // was queued while paused.
  if (!_rateBridge.stretcherFits()) _rateBridge.initStretch();
  if (_ring.present() && _status.isWaiting()) {
    if (_status.isUntimed()) {
      startPlayback();
    } else {
      checkAudioStart();
    }
  }
  if (_status.isWaiting()) _threadEvent.set();
  // An end of stream held while paused: nothing left to play, so the stream
  // has ended; otherwise the clock thread reports it once the queue has
  // played out.
  if (_endOfStreamHeld && _status.isEmpty()) reportComplete();
  _ring.wakeSpaceWait();
  return S_OK;
}

void RenderEngine::setGraphClock(IReferenceClock* clock) {
  std::lock_guard filter(_filterLock);
  _graphClock.reset(clock);
  if (!_graphClock) _stats.noForeignClock();
}
