// The delivery path: sample reception, the renderer's main path, and the
// stream control around it. The upstream's streaming thread delivers one
// sample at a time; a delivery blocks while the ring lacks room, which paces
// the upstream at the playing rate. Nothing keeps the sample. The end of the
// stream is reported once the queued audio has played, a flush empties the
// ring and releases a blocked delivery, and each new segment brings the rate
// for the audio that follows.
#include <algorithm>

#include "RenderEngine.h"
#include "DiagnosticLog.h"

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

// The steps of a delivery, each with the lock it needs taken here, so that
// every gap between two holds of _filterLock is a wait of the ring's, after
// which the guard looks at the state again.
HRESULT RenderEngine::receive(IMediaSample* sample) {
  std::lock_guard receive(_receiveLock);
  Delivery d = readSample(sample);
  {
    std::lock_guard filter(_filterLock);
    if (HRESULT hr = admitSample(d); hr != S_OK) return hr;
  }
  if (HRESULT hr = readCarriedType(d); FAILED(hr)) return hr;
  if (d.hasTime && d.tStart < 0) {
    std::lock_guard filter(_filterLock);
    return dropEarlySample(d);
  }
  {
    std::lock_guard filter(_filterLock);
    _log << "\nreceive0: " << _status.refTimeNow() / 10000 << std::endl;
    if (!RateBridge::playsRate(_rateBridge.rate())) return S_FALSE;
  }
  if (d.formatChange) {
    // A type is checked before anything is made for it: a refused one leaves
    // the stream in the connected format and its stretcher as it was.
    if (HRESULT hr = checkMediaType(&d.carriedType); FAILED(hr)) return hr;
    // The audio of the old format plays out first.
    _ring.waitUntilEmpty();
    std::lock_guard filter(_filterLock);
    if (HRESULT hr = adoptCarriedFormat(d); hr != S_OK) return hr;
  }
  {
    std::lock_guard filter(_filterLock);
    stretchSample(d);
  }
  // Make room: without _filterLock, as the threads that end these waits
  // need it.
  if (d.discontinuity || ringTooSmallFor(d)) {
    // Everything queued before this sample plays out first.
    _ring.waitUntilEmpty();
    if (ringTooSmallFor(d)) {
      std::lock_guard filter(_filterLock);
      if (HRESULT hr = growRing(d.length); hr != S_OK) return hr;
    }
  }
  return queue(d);
}

RenderEngine::Delivery RenderEngine::readSample(IMediaSample* sample) {
  Delivery d{sample};
  d.length = sample->GetActualDataLength();
  REFERENCE_TIME tStop = 0;
  d.hasTime = SUCCEEDED(sample->GetTime(&d.tStart, &tStop));
  if (!d.hasTime) d.tStart = 0;
  d.discontinuity = sample->IsDiscontinuity() == S_OK;
  return d;
}

HRESULT RenderEngine::admitSample(Delivery& d) {
  std::ostream& log = _log;
  log << "Receive: " << d.length;
  if (d.hasTime) log << " time= " << d.tStart;
  if (d.discontinuity) log << " discont";
  log << std::flush;
  // Unlike the guard after a wait, a missing ring answers before a flush:
  // a renderer without one fails every sample it is handed.
  if (_status.isStopped()) return VFW_E_WRONG_STATE;
  if (!_ring.hasDevice() || !_ring.present()) return E_FAIL;
  if (_isFlushing) return S_FALSE;
  _stats.sampleReceived(_status.bytes2time(std::max<LONG>(d.length, 0)), d.discontinuity);
  if (d.length < 0) d.length = 0;
  if (d.hasTime && d.tStart > latestTimeStamp) d.tStart = latestTimeStamp;
  return S_OK;
}

HRESULT RenderEngine::readCarriedType(Delivery& d) {
  SampleMediaType carried;
  if (d.sample->GetMediaType(&carried.type) != S_OK || !carried.type) return S_OK;
  if (FAILED(d.carriedType.Set(*carried.type))) return E_OUTOFMEMORY;
  std::lock_guard filter(_filterLock);
  d.formatChange = !(d.carriedType == _mediaType);
  return S_OK;
}

HRESULT RenderEngine::dropEarlySample(const Delivery& d) {
  if (!d.formatChange) return S_OK;
  // The type still becomes the connection's, with a stretcher of its own.
  if (HRESULT hr = adoptSampleType(d.carriedType); FAILED(hr)) return hr;
  _rateBridge.initStretch();
  return S_OK;
}

HRESULT RenderEngine::adoptCarriedFormat(const Delivery& d) {
  if (_status.isStopped()) return VFW_E_WRONG_STATE;
  if (_isFlushing) return S_FALSE;
  // The type becomes the connection's (which makes the ring anew), and only
  // then is the stretcher built, for the format that is played from now on.
  if (HRESULT hr = setSampleType(d.carriedType); FAILED(hr)) return hr;
  if (!_ring.present()) return E_FAIL;
  _rateBridge.initStretch();
  return S_OK;
}

void RenderEngine::stretchSample(Delivery& d) {
  const RateBridge::Output out = _rateBridge.stretch(d.sample, _status.bytesPerSec());
  d.tStart -= out.shift;
  d.data = out.data;
  // The sample's buffer could not be had: nothing to play.
  d.length = out.data ? out.length : 0;
  d.ringWasEmpty = _status.isEmpty();
  d.stretched = out.stretched;
}

HRESULT RenderEngine::growRing(LONG length) {
  // A Stop or flush during the wait: no new ring for a stopped filter.
  if (HRESULT hr = deliveryGuard(); hr != S_OK) return hr;
  releaseBuffer();
  return setupBuffer(static_cast<LONG>(std::min<long long>(2LL * length, 0x7FFFFFFF)));
}

HRESULT RenderEngine::queue(const Delivery& d) {
  LONG piece = d.length;
  {
    std::lock_guard filter(_filterLock);
    LONG block = 1;
    if (_mediaType.cbFormat >= sizeof(WAVEFORMATEX) && _mediaType.pbFormat)
      block = std::max<LONG>(1, reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat)->nBlockAlign);
    piece = std::max<LONG>(block, _ring.bufferSize() / 2 / block * block);
  }
  for (LONG at = 0;;) {
    const LONG n = std::min(piece, d.length - at);
    if (n > 0 && (at > 0 || !d.ringWasEmpty)) _ring.waitForSpace(n);
    std::lock_guard filter(_filterLock);
    if (HRESULT hr = writeAndBook(d, at, n); hr != S_OK) return hr;
    at += n;
    if (at >= d.length) return S_OK;
  }
}

HRESULT RenderEngine::writeAndBook(const Delivery& d, LONG at, LONG n) {
  if (HRESULT hr = deliveryGuard(); hr != S_OK) return hr;
  // A device that stopped playing is found here too, before its ring takes
  // more audio: a cursor that cannot be read counts the ring as free, and
  // the upstream would otherwise pour its stream into it at once.
  if (HRESULT lost = _ring.watchPlayback(_status.isRunning() && _status.isPlaying(), _status.msecNow()); FAILED(lost)) {
    ringLost(lost);
    if (!_ring.present()) return E_FAIL;
  }
  if (at == 0) _waveFile.write(_mediaType, d.sample);
  if (n <= 0) return S_OK;
  if (HRESULT hr = writeToRing(d.data + at, n); FAILED(hr)) return hr;
  _endPostponements = 0;
  Delivery piece = d;
  piece.length = n;
  if (d.hasTime) piece.tStart = d.tStart + _status.bytes2time(at);
  book(piece);
  _ring.silenceAhead();
  if (_status.isRunningWait()) checkAudioStart();
  if (at + n < d.length) return S_OK;
  const LONG space = _ring.bufferSpace();
  _log << "receive: bufferSpace: " << space << " tref: " << _status.refTimeNow() / 10000 << std::endl;
  return S_OK;
}

HRESULT RenderEngine::writeToRing(const BYTE* data, LONG length) {
  if (SUCCEEDED(_ring.writeBuffer(data, length))) return S_OK;
  // A ring that cannot be written is made anew with the same size, on the
  // device that is the default now, and this sample becomes the first audio
  // in it.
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
  _status.toEmpty();
  return _ring.writeBuffer(data, length);
}

void RenderEngine::book(const Delivery& d) {
  if (!_status.isEmpty()) {
    if (d.hasTime)
      _status.addTimed(d.length, d.tStart);
    else
      _status.addUntimed(d.length);
    return;
  }
  if (!d.hasTime) {
    queueUntimed(d.length, true);
    return;
  }
  _status.empty2wait(d.tStart, d.length);
  if (_status.isRunning() && _status.ms2ref(_clockScheduler.nextWake()) > _status.stream2ref(d.tStart))
    _threadEvent.set();
}

HRESULT RenderEngine::deliveryGuard() const {
  if (_status.isStopped()) return VFW_E_WRONG_STATE;
  if (_isFlushing) return S_FALSE;
  if (!_ring.present()) return E_FAIL;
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
    if (_status.isStopped() || _isFlushing) return S_OK;
  }
  playStretchTail();
  // Without _filterLock: the threads that end this wait (the clock thread,
  // BeginFlush, Stop) need it. Neither EndFlush nor the step out of Stopped
  // can come meanwhile: both need _receiveLock.
  _ring.waitUntilEmpty();
  std::lock_guard filter(_filterLock);
  if (_status.isStopped() || _isFlushing || _ringFailed) return S_OK;
  // A ring lost with its device while the last audio played out: that audio
  // was never heard, so the stream did not complete.
  if (_ring.isLost()) {
    _log << "End Of Stream: the sound buffer was lost" << std::endl;
    notifyEvent(EC_ERRORABORT, DSERR_BUFFERLOST, 0);
    return S_OK;
  }
  if (_status.isPaused()) {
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
  if (!_status.isStopped() && _status.isPlaying()) _ring.fadeOut();
  if (!_status.isStopped() && !_status.isEmpty()) stopPlayback();
  // What the stretcher holds belongs to the audio flushed.
  _rateBridge.restart();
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
  _rateBridge.setRate(rate);
  return S_OK;
}
