// When the ring plays: the start of waiting audio at its due time, and the
// stop and rewind once the queued audio has played out or is flushed. An
// upstream that falls behind finds the ring stopped, not played on through
// silence, and its next audio is scheduled afresh; only the few milliseconds
// behind the queued audio are silenced (silenceAhead), for the moment the
// millisecond timer needs to stop the ring. And the renderer's part of each
// pass of the clock thread, which serves all of it.
#include <algorithm>

#include "RenderEngine.h"
#include "log.h"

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
  if (!_ring.present() || !isRunningWait()) return E_FAIL;
  const DWORD ts = refTimeInMs(startRefTime());
  const DWORD tref = refTimeInMs(refTimeNow());
  _log << "checkAudioStart, ts= " << ts << "tref=" << tref << std::flush;
  if (tref + startToleranceMs < ts) {
    _log << " postpone! " << std::endl;
    return S_OK;
  }
  _log << " start! " << std::endl;
  if (HRESULT hr = _ring.buffer()->Play(0, 0, DSBPLAY_LOOPING); FAILED(hr)) {
    ringLost(hr);
    return S_OK;
  }
  _stats.playbackStarted(msecNow(), _streamStart);
  wait2play();
  // The clock thread now plans for the end of the queued audio.
  _threadEvent.set();
  return S_OK;
}

HRESULT RenderEngine::checkOutOfSamples() {
  const DWORD end = playEndMs();
  const DWORD now = msecNow();
  if (now + 1 < end) return S_OK;
  // The booked end comes from the millisecond timer and may lie a little
  // before the device's own end (timer truncation, the 1 ms margin, a device
  // running slow). Stopping then would cut the last audio off; when the play
  // cursor shows bytes still ahead of it, the end is booked anew from them.
  // A device whose cursor stands still gets a few such delays, not forever.
  if (LONG ahead = _ring.bytesStillQueued(); ahead > 0 && _endPostponements < maxEndPostponements) {
    ++_endPostponements;
    _playEnd = rawTime(msecNow()) + bytes2time(ahead) + 10000;
    return S_OK;
  }
  _log << "out of samples: " << now << ' ' << end << std::endl;
  if (isRunning()) _stats.ranOut(now, ms2ref(end) - _tStart);
  if (SUCCEEDED(stopPlayback()) && _endOfStreamHeld && isRunning()) reportComplete();
  return S_OK;
}

HRESULT RenderEngine::stopPlayback() {
  if (!_ring.present()) return E_FAIL;
  if (HRESULT hr = _ring.buffer()->Stop(); FAILED(hr)) return hr;
  if (HRESULT hr = _ring.buffer()->SetCurrentPosition(0); FAILED(hr)) return hr;
  toEmpty();
  _ring.rewindWrite();
  _ring.rewound();
  _endPostponements = 0;
  // A Receive or EndOfStream waiting for the ring to drain or for room goes on.
  _ring.wakeWaits();
  return S_OK;
}

bool RenderEngine::clockPass() {
  if (isRunningWait()) {
    if (HRESULT hr = checkAudioStart(); FAILED(hr)) {
      notifyEvent(EC_ERRORABORT, hr, 0);
      return false;
    }
  }
  if (HRESULT lost = _ring.watchPlayback(isRunning() && isPlaying(), msecNow()); FAILED(lost)) ringLost(lost);
  if (isPlaying()) checkOutOfSamples();
  if (isPlaying()) _ring.silenceAhead();

  const REFERENCE_TIME t = refTimeNow();
  REFERENCE_TIME t2 = _clockScheduler.doSignal(t);
  const REFERENCE_TIME signalled = t2;
  if (isPlaying()) {
    // One pass shortly before the end lays silence behind the queued
    // audio while the ring has room for it; the next at the end stops it.
    const REFERENCE_TIME end = ms2ref(playEndMs());
    const REFERENCE_TIME guard = end - silenceLead;
    t2 = std::min(t2, guard > t ? guard : end);
    if (isRunning()) t2 = std::min(t2, t + playbackWatchPeriod);
  }
  const REFERENCE_TIME afterPlay = t2;
  if (isRunningWait()) t2 = std::min(t2, startRefTime() - startLead);
  _clockScheduler.setNextWake(ref2ms(t2));

  _log << std::endl;
  _log << "t= " << t << " t2= " << signalled << " t2a= " << afterPlay << " t2b= " << t2 << " _nextWake "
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
    toEmpty();
    _endPostponements = 0;
    const HRESULT opened = _ring.reopenDevice();
    if (SUCCEEDED(opened)) {
      if (SUCCEEDED(setupBuffer(size))) {
        _log << "the ring was made anew on the default device" << std::endl;
        _ring.wakeWaits();
        return;
      }
      // setupBuffer has reported its failure to the graph.
      _ringFailed = true;
      _ring.wakeWaits();
      return;
    }
    _log << "the default sound device cannot be opened: " << errorName(opened) << std::endl;
    // Whatever the platform answers (Wine's DirectSound says E_INVALIDARG
    // without a sound server), the device is gone.
    reported = DSERR_NODRIVER;
  }
  releaseBuffer();
  toEmpty();
  _ringFailed = true;
  notifyEvent(EC_ERRORABORT, reported, 0);
}

void RenderEngine::playStretchTail() {
  LONG length = 0;
  LONG chunk = 0;
  const BYTE* tail = nullptr;
  {
    std::lock_guard filter(_filterLock);
    if (isStopped() || _isFlushing || !_ring.present()) return;
    length = _rateBridge.stretchTail(_mediaType, _rate, tail);
    if (length <= 0 || _mediaType.cbFormat < sizeof(WAVEFORMATEX) || !_mediaType.pbFormat) return;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat);
    if (wf->nBlockAlign == 0) return;
    // Pieces of a quarter ring: each finds room while the ring plays.
    chunk = std::max<LONG>(wf->nBlockAlign, _ring.bufferSize() / 4 / wf->nBlockAlign * wf->nBlockAlign);
  }
  for (LONG at = 0; at < length; at += chunk) {
    const LONG n = std::min(chunk, length - at);
    {
      // A lost ring gives no room and plays nothing: the tail is dropped.
      std::lock_guard filter(_filterLock);
      DWORD status = 0;
      if (!_ring.present() || (SUCCEEDED(_ring.buffer()->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)))
        return;
    }
    if (!isEmpty()) _ring.waitForSpace(n);
    std::lock_guard filter(_filterLock);
    if (isStopped() || _isFlushing || !_ring.present()) return;
    if (FAILED(_ring.writeBuffer(tail + at, n))) return;
    if (!isEmpty()) {
      addUntimed(n);
    } else if (isPausedRendering() || isRunning()) {
      _ring.buffer()->Play(0, 0, DSBPLAY_LOOPING);
      empty2play(n);
      _threadEvent.set();
    } else {
      empty2waitUntimed(n);
    }
    _ring.silenceAhead();
  }
}
