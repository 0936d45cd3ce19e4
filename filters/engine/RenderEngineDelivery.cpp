// The delivery path: sample reception, the renderer's main path, and the
// stream control around it. The upstream's streaming thread delivers one
// sample at a time; a delivery blocks while the ring lacks room, which paces
// the upstream at the playing rate. Nothing keeps the sample. The end of the
// stream is reported once the queued audio has played, a flush empties the
// ring and releases a blocked delivery, and each new segment brings the rate
// for the audio that follows.
#include <algorithm>
#include <optional>

#include "RenderEngine.h"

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
  bool stretched = false;
  {
    std::lock_guard filter(_filterLock);
    tStart -= _rateBridge.stretchDelay();
    data = _rateBridge.stretch(sample, length, _mediaType, _rate, _bytesPerSec, stretched);
  }
  // The sample's buffer could not be had: nothing to play.
  if (!data) length = 0;

  // A sample larger than half the ring gets a ring twice its size. Stretched
  // audio of a sample does not: it may be twice the sample, and is queued in
  // pieces as room comes; a new ring would wait for this one to drain, a
  // break in the sound.
  const bool oversize = !stretched && 2LL * length > _ring.bufferSize();
  if (discont || oversize) {
    // Everything queued before this sample plays out first.
    _ring.waitUntilEmpty();
    if (oversize) {
      std::lock_guard filter(_filterLock);
      // A Stop or flush during the wait: no new ring for a stopped filter.
      if (isStopped()) return VFW_E_WRONG_STATE;
      if (_isFlushing) return S_FALSE;
      releaseBuffer();
      if (HRESULT hr = setupBuffer(static_cast<LONG>(std::min<long long>(2LL * length, 0x7FFFFFFF))); FAILED(hr)) return hr;
    }
  }
  const HRESULT hr = queueAudio(data, length, hasTime ? std::optional<REFERENCE_TIME>(tStart) : std::nullopt, sample);
  if (hr == S_OK && length > 0) {
    std::lock_guard filter(_filterLock);
    const LONG space = _ring.bufferSpace();
    _log << "receive: bufferSpace: " << space << " tref: " << refTimeNow() / 10000 << std::endl;
  }
  return hr;
}

HRESULT RenderEngine::queueAudio(const BYTE* data, LONG length, std::optional<REFERENCE_TIME> t, IMediaSample* dumped) {
  LONG piece = length;
  {
    std::lock_guard filter(_filterLock);
    const LONG block = blockAlign();
    piece = std::max<LONG>(block, _ring.bufferSize() / 2 / block * block);
  }
  for (LONG at = 0;;) {
    const LONG n = std::min(piece, length - at);
    if (n > 0 && !isEmpty()) _ring.waitForSpace(n);

    std::lock_guard filter(_filterLock);
    if (isStopped()) return VFW_E_WRONG_STATE;
    if (_isFlushing) return S_FALSE;
    if (!_ring.present()) return E_FAIL;
    if (dumped && at == 0) _waveFile.write(_mediaType, dumped);
    if (n <= 0) return S_OK;
    const std::optional<REFERENCE_TIME> pieceTime = t ? std::optional(*t + bytes2time(at)) : std::nullopt;
    if (HRESULT hr = writeAndBook(data + at, n, pieceTime); FAILED(hr)) return hr;
    at += n;
    if (at >= length) return S_OK;
  }
}

LONG RenderEngine::blockAlign() const {
  if (_mediaType.cbFormat < sizeof(WAVEFORMATEX) || !_mediaType.pbFormat) return 1;
  return std::max<LONG>(1, reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat)->nBlockAlign);
}

HRESULT RenderEngine::writeAndBook(const BYTE* data, LONG n, std::optional<REFERENCE_TIME> t) {
  if (FAILED(_ring.writeBuffer(data, n))) {
    // A ring that cannot be written is made anew with the same size, and
    // this audio becomes the first in it.
    releaseBuffer();
    _ring.rewindWrite();
    if (HRESULT hr = setupBuffer(_ring.bufferSize()); FAILED(hr)) {
      notifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    toEmpty();
    if (HRESULT hr = _ring.writeBuffer(data, n); FAILED(hr)) return hr;
  }
  _endPostponements = 0;

  if (isEmpty()) {
    if (t) {
      empty2wait(*t, n);
      if (isRunning() && ms2ref(_clockScheduler.nextWake()) > stream2ref(*t)) _threadEvent.set();
    } else if (isPausedRendering() || isRunning()) {
      _ring.buffer()->Play(0, 0, DSBPLAY_LOOPING);
      _stats.playbackStarted(msecNow(), -1);
      empty2play(n);
      _threadEvent.set();
    } else {
      empty2waitUntimed(n);
    }
  } else if (t) {
    addTimed(n, *t);
  } else {
    addUntimed(n);
  }

  _ring.silenceAhead();
  if (isRunningWait()) checkAudioStart();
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

HRESULT RenderEngine::endOfStream() {
  // Waits for a Receive in progress, so everything delivered before the end
  // is in the ring.
  std::lock_guard receive(_receiveLock);
  {
    std::lock_guard filter(_filterLock);
    _log << "End Of Stream received" << std::endl;
  }
  playStretchTail();
  // Without _filterLock: the threads that end this wait (the clock thread,
  // BeginFlush, Stop) need it.
  _ring.waitUntilEmpty();
  std::lock_guard filter(_filterLock);
  // A ring lost with its device while the last audio played out: that audio
  // was never heard, so the stream did not complete.
  DWORD status = 0;
  if (_ring.present() && SUCCEEDED(_ring.buffer()->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
    _log << "End Of Stream: the sound buffer was lost" << std::endl;
    notifyEvent(EC_ERRORABORT, DSERR_BUFFERLOST, 0);
    return S_OK;
  }
  notifyEvent(EC_COMPLETE, S_OK, filterParameter());
  _log << "sent EC_COMPLETE" << std::endl;
  return S_OK;
}

HRESULT RenderEngine::beginFlush() {
  // _filterLock only: a blocked Receive holds _receiveLock, and this is what
  // ends its block.
  std::lock_guard filter(_filterLock);
  _isFlushing = true;
  _stats.flushed();
  _log << "BeginFLush" << std::endl;
  if (!isStopped() && isPlaying() && _ring.present()) _ring.fadeOutAndStop(false);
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
