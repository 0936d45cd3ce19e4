// The delivery path: sample reception, the renderer's main path, and the
// stream control around it. The upstream's streaming thread delivers one
// sample at a time; a delivery blocks while the ring lacks room, which paces
// the upstream at the playing rate. Nothing keeps the sample. The end of the
// stream is reported once the queued audio has played, a flush empties the
// ring and releases a blocked delivery, and each new segment brings the rate
// for the audio that follows.
#include <algorithm>

#include "RenderEngine.h"
#include "log.h"

namespace {

// A time stamp later than this (about 3 650 years) is held here: the clock
// adds stamps to start times and bases, and those sums must not overflow.
constexpr REFERENCE_TIME latestTimeStamp = REFERENCE_TIME{1} << 60;

// The media type a sample carries, freed with the sample's allocation
// functions when it goes.
struct SampleMediaType {
  AM_MEDIA_TYPE* type = nullptr;
  ~SampleMediaType() {
    if (type) DeleteMediaType(type);
  }
};

}  // namespace

HRESULT RenderEngine::receive(IMediaSample* sample) {
  std::lock_guard receive(_receiveLock);

  LONG length = sample->GetActualDataLength();
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  const bool hasTime = SUCCEEDED(sample->GetTime(&tStart, &tStop));
  if (!hasTime) tStart = 0;
  const bool discont = sample->IsDiscontinuity() == S_OK;
  {
    std::lock_guard filter(_filterLock);
    _log << "Receive: " << length;
    if (hasTime) _log << " time= " << tStart;
    if (discont) _log << " discont";
    _log << std::flush;
    if (isStopped()) return VFW_E_WRONG_STATE;
    if (!_ring.device() || !_ring.present()) return E_FAIL;
    if (_rate == 0.0) _rate = 1.0;
    if (_isFlushing) return S_FALSE;
    _stats.sampleReceived(bytes2time(std::max<LONG>(length, 0)), discont);
  }
  if (length < 0) length = 0;
  if (hasTime && tStart > latestTimeStamp) tStart = latestTimeStamp;

  CMediaType mt;
  bool formatChange = false;
  {
    SampleMediaType carried;
    if (sample->GetMediaType(&carried.type) == S_OK && carried.type) {
      if (FAILED(mt.Set(*carried.type))) return E_OUTOFMEMORY;
      std::lock_guard filter(_filterLock);
      formatChange = !(mt == _mediaType);
    }
  }

  if (hasTime && tStart < 0) {
    // Dropped; a format it carries still becomes the connection's, with a
    // stretcher of its own.
    if (formatChange) {
      std::lock_guard filter(_filterLock);
      if (HRESULT hr = adoptSampleType(mt); FAILED(hr)) return hr;
      _rateBridge.initStretch(_mediaType, _rate);
    }
    return S_OK;
  }

  {
    std::lock_guard filter(_filterLock);
    _log << "\nreceive0: " << refTimeNow() / 10000 << std::endl;
    if (!RateBridge::playsRate(_rate)) return S_FALSE;
  }
  if (formatChange) {
    // A type is checked before anything is made for it: a refused one leaves
    // the stream in the connected format and its stretcher as it was.
    if (HRESULT hr = checkMediaType(&mt); FAILED(hr)) return hr;
    // The audio of the old format plays out first. Then the type becomes the
    // connection's (which makes the ring anew), and only then is the
    // stretcher built, for the format that is played from now on.
    _ring.waitUntilEmpty();
    std::lock_guard filter(_filterLock);
    if (isStopped()) return VFW_E_WRONG_STATE;
    if (_isFlushing) return S_FALSE;
    if (HRESULT hr = setSampleType(mt); FAILED(hr)) return hr;
    if (!_ring.present()) return E_FAIL;
    _rateBridge.initStretch(_mediaType, _rate);
  }

  const BYTE* data = nullptr;
  bool empty = true;
  {
    std::lock_guard filter(_filterLock);
    tStart -= _rateBridge.stretchDelay();
    data = _rateBridge.stretch(sample, length, _mediaType, _rate, _bytesPerSec);
    empty = isEmpty();
  }
  // The sample's buffer could not be had: nothing to play.
  if (!data) length = 0;

  if (discont || 2LL * length > _ring.bufferSize()) {
    // Everything queued before this sample plays out first.
    _ring.waitUntilEmpty();
    if (2LL * length > _ring.bufferSize()) {
      std::lock_guard filter(_filterLock);
      // A Stop or flush during the wait: no new ring for a stopped filter.
      if (isStopped()) return VFW_E_WRONG_STATE;
      if (_isFlushing) return S_FALSE;
      releaseBuffer();
      if (HRESULT hr = setupBuffer(static_cast<LONG>(std::min<long long>(2LL * length, 0x7FFFFFFF))); FAILED(hr)) return hr;
    }
  } else if (!empty) {
    _ring.waitForSpace(length);
  }

  std::lock_guard filter(_filterLock);
  if (isStopped()) return VFW_E_WRONG_STATE;
  if (_isFlushing) return S_FALSE;
  if (!_ring.present()) return E_FAIL;
  // A device that stopped playing is found here too, before its ring takes
  // more audio: a cursor that cannot be read counts the ring as free, and
  // the upstream would otherwise pour its stream into it at once.
  if (HRESULT lost = _ring.watchPlayback(isRunning() && isPlaying(), msecNow()); FAILED(lost)) {
    ringLost(lost);
    if (!_ring.present()) return E_FAIL;
  }
  _waveFile.write(_mediaType, sample);
  if (length == 0) return S_OK;

  if (FAILED(_ring.writeBuffer(data, length))) {
    // A ring that cannot be written is made anew with the same size, on the
    // device that is the default now, and this sample becomes the first
    // audio in it.
    const LONG size = _ring.bufferSize();
    _ring.rewindWrite();
    if (HRESULT hr = _ring.reopenDevice(); FAILED(hr)) {
      _log << "the default sound device cannot be opened: " << errorName(hr) << std::endl;
      _ringFailed = true;
      notifyEvent(EC_ERRORABORT, DSERR_NODRIVER, 0);
      return DSERR_NODRIVER;
    }
    if (HRESULT hr = setupBuffer(size); FAILED(hr)) {
      _ringFailed = true;
      notifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    toEmpty();
    if (HRESULT hr = _ring.writeBuffer(data, length); FAILED(hr)) return hr;
  }
  _endPostponements = 0;

  if (isEmpty()) {
    if (hasTime) {
      empty2wait(tStart, length);
      if (isRunning() && ms2ref(_clockScheduler.nextWake()) > stream2ref(tStart)) _threadEvent.set();
    } else if (isPausedRendering() || isRunning()) {
      _ring.buffer()->Play(0, 0, DSBPLAY_LOOPING);
      _stats.playbackStarted(msecNow(), -1);
      empty2play(length);
      _threadEvent.set();
    } else {
      empty2waitUntimed(length);
    }
  } else if (hasTime) {
    addTimed(length, tStart);
  } else {
    addUntimed(length);
  }

  _ring.silenceAhead();
  if (isRunningWait()) checkAudioStart();
  const LONG space = _ring.bufferSpace();
  _log << "receive: bufferSpace: " << space << " tref: " << refTimeNow() / 10000 << std::endl;
  return S_OK;
}

HRESULT RenderEngine::adoptSampleType(const CMediaType& mt) {
  if (HRESULT hr = checkMediaType(&mt); FAILED(hr)) return hr;
  return setSampleType(mt);
}

HRESULT RenderEngine::setSampleType(const CMediaType& mt) {
  if (HRESULT hr = setMediaType(&mt); FAILED(hr)) {
    notifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  return S_OK;
}

HRESULT RenderEngine::receiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  std::lock_guard receive(_receiveLock);
  *processed = 0;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < count; ++i) {
    hr = samples[i] ? this->receive(samples[i]) : E_POINTER;
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// A graph counts EC_COMPLETE from running renderers, and each Run starts the
// count afresh: an end of stream is reported only while running. Received
// while stopped it is accepted and dropped; while paused it is held, and Run
// reports it once the queued audio has played (at once when nothing is
// queued); inside a flush it goes with the flushed audio.
HRESULT RenderEngine::endOfStream() {
  // Waits for a Receive in progress, so everything delivered before the end
  // is in the ring.
  std::lock_guard receive(_receiveLock);
  {
    std::lock_guard filter(_filterLock);
    _log << "End Of Stream received" << std::endl;
    if (isStopped() || _isFlushing) return S_OK;
  }
  playStretchTail();
  // Without _filterLock: the threads that end this wait (the clock thread,
  // BeginFlush, Stop) need it. Neither EndFlush nor the step out of Stopped
  // can come meanwhile: both need _receiveLock.
  _ring.waitUntilEmpty();
  std::lock_guard filter(_filterLock);
  if (isStopped() || _isFlushing || _ringFailed) return S_OK;
  // A ring lost with its device while the last audio played out: that audio
  // was never heard, so the stream did not complete.
  DWORD status = 0;
  if (_ring.present() && SUCCEEDED(_ring.buffer()->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
    _log << "End Of Stream: the sound buffer was lost" << std::endl;
    notifyEvent(EC_ERRORABORT, DSERR_BUFFERLOST, 0);
    return S_OK;
  }
  if (isPaused()) {
    _endOfStreamHeld = true;
    return S_OK;
  }
  reportComplete();
  return S_OK;
}

void RenderEngine::reportComplete() {
  _endOfStreamHeld = false;
  notifyEvent(EC_COMPLETE, S_OK, filterParameter());
  _log << "sent EC_COMPLETE" << std::endl;
}

HRESULT RenderEngine::beginFlush() {
  // _filterLock only: a blocked Receive holds _receiveLock, and this is what
  // ends its block.
  std::lock_guard filter(_filterLock);
  _isFlushing = true;
  // The end of the stream goes with the flushed audio.
  _endOfStreamHeld = false;
  _stats.flushed();
  _log << "BeginFLush" << std::endl;
  if (!isStopped() && !isEmpty()) stopPlayback();
  // A flush ends every wait of the delivery path, also when the ring could
  // not be stopped.
  _ring.wakeWaits();
  return S_OK;
}

HRESULT RenderEngine::endFlush() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  _log << "EndFlush" << std::endl;
  _isFlushing = false;
  return S_OK;
}

HRESULT RenderEngine::newSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
  std::lock_guard filter(_filterLock);
  _log << "NewSegment: " << tStart << ' ' << tStop << ' ' << rate << std::endl;
  _rate = rate;
  _rateBridge.initStretch(_mediaType, _rate);
  return S_OK;
}
