// When the ring plays: the start of waiting audio at its due time, and the
// stop and rewind once the queued audio has played out or is flushed. An
// upstream that falls behind finds the ring stopped, not played on through
// silence, and its next audio is scheduled afresh; only the few milliseconds
// behind the queued audio are silenced (silenceAhead), for the moment the
// millisecond timer needs to stop the ring. And the renderer's part of each
// pass of the clock thread, which serves all of it.
#include <algorithm>

#include "RenderEngine.h"
#include "DiagnosticLog.h"

namespace {

// Waiting audio starts when it is due in at most this long; the clock thread
// wakes this much before the due time.
constexpr DWORD startToleranceMs = 10;

// How often the end of one queue may be booked anew from the play cursor.
constexpr int maxEndPostponements = 8;

// The clock thread wakes this long before waiting audio is due (10 ms), which
// the start check's tolerance matches.
constexpr REFERENCE_TIME startLead = 100000;
// How long before the end of the queued audio the ring's silence is laid.
constexpr REFERENCE_TIME silenceLead = 150000;
// While the ring plays, the clock thread looks at it at least this often,
// so that a device that stops playing is found within its half second.
constexpr REFERENCE_TIME playbackWatchPeriod = 1000000;

// A reference time in whole milliseconds, on the reference time's own scale
// (ref2ms, by contrast, gives the millisecond timer's reading for it).
DWORD refTimeInMs(REFERENCE_TIME t) { return static_cast<DWORD>(t / 10000); }

}  // namespace

HRESULT RenderEngine::checkAudioStart() {
  if (!_ring.present() || !_status.isRunningWait()) return E_FAIL;
  const DWORD ts = refTimeInMs(_status.startRefTime());
  const DWORD tref = refTimeInMs(_status.refTimeNow());
  _log << "checkAudioStart, ts= " << ts << "tref=" << tref << std::flush;
  if (tref + startToleranceMs < ts) {
    _log << " postpone! " << std::endl;
    return S_OK;
  }
  _log << " start! " << std::endl;
  _stats.playbackStarted(_status.msecNow(), _status.streamStart());
  startPlayback();
  return S_OK;
}

void RenderEngine::startPlayback() {
  if (HRESULT hr = _ring.start(); FAILED(hr)) {
    ringLost(hr);
    return;
  }
  _status.wait2play();
  // The clock thread now plans for the end of the queued audio.
  _threadEvent.set();
}

void RenderEngine::queueUntimed(LONG bytes, bool counted) {
  if (!_status.isPausedRendering() && !_status.isRunning()) {
    _status.empty2waitUntimed(bytes);
    return;
  }
  if (counted) _stats.playbackStarted(_status.msecNow(), -1);
  _status.empty2waitUntimed(bytes);
  startPlayback();
}

HRESULT RenderEngine::checkOutOfSamples() {
  const DWORD end = _status.playEndMs();
  const DWORD now = _status.msecNow();
  if (now + 1 < end) return S_OK;
  // The booked end comes from the millisecond timer and may lie a little
  // before the device's own end (timer truncation, the 1 ms margin, a device
  // running slow). Stopping then would cut the last audio off; when the play
  // cursor shows bytes still ahead of it, the end is booked anew from them.
  // A device whose cursor stands still gets a few such delays, not forever.
  if (LONG ahead = _ring.bytesStillQueued(); ahead > 0 && _endPostponements < maxEndPostponements) {
    ++_endPostponements;
    _status.rebookPlayEnd(ahead);
    return S_OK;
  }
  _log << "out of samples: " << now << ' ' << end << std::endl;
  if (_status.isRunning()) _stats.ranOut(now, _status.ms2stream(end));
  if (SUCCEEDED(stopPlayback()) && _endOfStreamHeld && _status.isRunning()) reportComplete();
  return S_OK;
}

HRESULT RenderEngine::stopPlayback() {
  if (HRESULT hr = _ring.stopAndRewind(); FAILED(hr)) return hr;
  _status.toEmpty();
  _endPostponements = 0;
  // A Receive or EndOfStream waiting for the ring to drain or for room goes on.
  _ring.wakeWaits();
  return S_OK;
}

bool RenderEngine::clockPass() {
  if (_status.isRunningWait()) {
    if (HRESULT hr = checkAudioStart(); FAILED(hr)) {
      notifyEvent(EC_ERRORABORT, hr, 0);
      return false;
    }
  }
  if (HRESULT lost = _ring.watchPlayback(_status.isRunning() && _status.isPlaying(), _status.msecNow()); FAILED(lost))
    ringLost(lost);
  if (_status.isPlaying()) checkOutOfSamples();
  if (_status.isPlaying()) _ring.silenceAhead();

  // The next pass comes at the earliest of: the next advise request due,
  // the moments the playing audio needs, the start of waiting audio.
  const REFERENCE_TIME now = _status.refTimeNow();
  const REFERENCE_TIME nextAdvise = _clockScheduler.doSignal(now);
  REFERENCE_TIME wakeAt = nextAdvise;
  if (_status.isPlaying()) {
    // One pass shortly before the end lays silence behind the queued
    // audio while the ring has room for it; the next at the end stops it.
    const REFERENCE_TIME end = _status.ms2ref(_status.playEndMs());
    const REFERENCE_TIME guard = end - silenceLead;
    wakeAt = std::min(wakeAt, guard > now ? guard : end);
    if (_status.isRunning()) wakeAt = std::min(wakeAt, now + playbackWatchPeriod);
  }
  const REFERENCE_TIME forPlayback = wakeAt;
  if (_status.isRunningWait()) wakeAt = std::min(wakeAt, _status.startRefTime() - startLead);
  _clockScheduler.setNextWake(_status.ref2ms(wakeAt));

  _log << std::endl;
  _log << "t= " << now << " t2= " << nextAdvise << " t2a= " << forPlayback << " t2b= " << wakeAt << " _nextWake "
       << _clockScheduler.nextWake() << std::endl;
  return true;
}

void RenderEngine::ringLost(HRESULT cause) {
  _log << "the sound device stopped playing: " << errorName(cause) << std::endl;
  HRESULT reported = cause;
  if (!_ring.remadeUnproven()) {
    // Once, on the device that is the default now (a headset pulled out
    // leaves another one, a sound server may be back): the queued audio is
    // lost, what comes next plays on the new ring.
    const LONG size = _ring.bufferSize();
    _status.toEmpty();
    _endPostponements = 0;
    const HRESULT opened = _ring.reopenDevice();
    if (SUCCEEDED(opened)) {
      if (SUCCEEDED(setupBuffer(size))) {
        _log << "the ring was made anew on the default device" << std::endl;
      } else {
        // setupBuffer has reported its failure to the graph.
        _ringFailed = true;
      }
      _ring.wakeWaits();
      return;
    }
    _log << "the default sound device cannot be opened: " << errorName(opened) << std::endl;
    // Whatever the platform answers (Wine's DirectSound says E_INVALIDARG
    // without a sound server), the device is gone.
    reported = DSERR_NODRIVER;
  }
  releaseBuffer();
  _status.toEmpty();
  _ringFailed = true;
  notifyEvent(EC_ERRORABORT, reported, 0);
}

void RenderEngine::playStretchTail() {
  RateBridge::Output tail;
  LONG chunk = 0;
  {
    std::lock_guard filter(_filterLock);
    if (deliveryGuard() != S_OK) return;
    tail = _rateBridge.stretchTail();
    if (tail.length <= 0 || _mediaType.cbFormat < sizeof(WAVEFORMATEX) || !_mediaType.pbFormat) return;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat);
    if (wf->nBlockAlign == 0) return;
    // Pieces of a quarter ring: each finds room while the ring plays.
    chunk = std::max<LONG>(wf->nBlockAlign, _ring.bufferSize() / 4 / wf->nBlockAlign * wf->nBlockAlign);
  }
  for (LONG at = 0; at < tail.length; at += chunk) {
    const LONG n = std::min(chunk, tail.length - at);
    {
      // A lost ring gives no room and plays nothing: the tail is dropped.
      std::lock_guard filter(_filterLock);
      if (!_ring.present() || _ring.isLost()) return;
    }
    if (!_status.isEmpty()) _ring.waitForSpace(n);
    std::lock_guard filter(_filterLock);
    if (deliveryGuard() != S_OK) return;
    if (FAILED(_ring.writeBuffer(tail.data + at, n))) return;
    if (!_status.isEmpty())
      _status.addUntimed(n);
    else
      queueUntimed(n, false);
    _ring.silenceAhead();
  }
}
