// The output pin's IMediaSeeking, in media time (100 ns units).
#include <algorithm>

#include "WaveOutputPin.h"
#include "WaveSourceFilter.h"

namespace va::host {

namespace {

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool isMediaTime(const GUID* format) { return *format == TIME_FORMAT_MEDIA_TIME; }

}  // namespace

REFERENCE_TIME WaveOutputPin::duration() const { return frameToTime(_reader.layout().frames()); }

// Whole seconds and the remaining frames are converted apart, so that a large frame number times
// 10000000 does not overflow. The result is rounded down: at 44100 Hz frame 1 becomes 226, not
// 226.76. A sample rate of 0 gives 0 instead of a division by zero.
REFERENCE_TIME WaveOutputPin::frameToTime(std::uint64_t frame) const {
  const std::uint64_t rate = _reader.layout().sampleRate();
  if (!rate) return 0;
  return REFERENCE_TIME(frame / rate * 10000000 + frame % rate * 10000000 / rate);
}

std::uint64_t WaveOutputPin::timeToFrame(REFERENCE_TIME time) const {
  if (time <= 0) return 0;
  const std::uint64_t rate = _reader.layout().sampleRate();
  const auto t = std::uint64_t(time);
  // Rounded up, so that a time made by frameToTime (which rounds down) names
  // the same frame again: a stop at the file's duration keeps the last frame.
  const std::uint64_t frame = t / 10000000 * rate + (t % 10000000 * rate + 9999999) / 10000000;
  // Time 226 at 44100 Hz gives (9966600 + 9999999) / 10000000 = 1, the frame it came from. Times
  // past the end yield the frame count, one beyond the last frame.
  return std::min(frame, _reader.layout().frames());
}

void WaveOutputPin::fileOpened() {
  std::lock_guard control(_controlLock);
  _start = 0;
  _stop = duration();
  _rate = 1.0;
  _nextFrame = 0;
}

STDMETHODIMP WaveOutputPin::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = kCapabilities;
  return S_OK;
}

// Leaves in the mask only what is supported: S_OK if that was everything asked, S_FALSE if a part,
// E_FAIL if none. An empty request counts as fully met.
STDMETHODIMP WaveOutputPin::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  const DWORD asked = *capabilities;
  *capabilities &= kCapabilities;
  if (*capabilities == asked) return S_OK;
  return *capabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP WaveOutputPin::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return isMediaTime(format) ? S_OK : S_FALSE;
}

STDMETHODIMP WaveOutputPin::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

STDMETHODIMP WaveOutputPin::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

STDMETHODIMP WaveOutputPin::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  // Nothing is stored, since media time is the only format accepted.
  return isMediaTime(format) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP WaveOutputPin::GetDuration(LONGLONG* value) {
  if (!value) return E_POINTER;
  *value = duration();
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  std::lock_guard control(_controlLock);
  *stop = _stop;
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = frameToTime(_nextFrame.load());
  return S_OK;
}

STDMETHODIMP WaveOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format means the current one, which is always media time.
  if ((targetFormat && !isMediaTime(targetFormat)) || (sourceFormat && !isMediaTime(sourceFormat)))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Works out both ends and clamps them before changing anything. A new start restarts at that
// position, while a new stop alone keeps the delivery position.
STDMETHODIMP WaveOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  const DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  // A pointer is needed only for an end that is to move.
  if ((currentMode && !current) || (stopMode && !stop)) return E_POINTER;
  std::lock_guard control(_controlLock);
  const REFERENCE_TIME length = duration();
  REFERENCE_TIME newStart = _start, newStop = _stop;
  switch (currentMode) {
    case AM_SEEKING_AbsolutePositioning: newStart = *current; break;
    // Relative counts from where delivery has come to, incremental from the start of the segment.
    case AM_SEEKING_RelativePositioning: newStart = frameToTime(_nextFrame.load()) + *current; break;
    case AM_SEEKING_IncrementalPositioning: newStart = _start + *current; break;
    default: break;
  }
  switch (stopMode) {
    case AM_SEEKING_AbsolutePositioning: newStop = *stop; break;
    case AM_SEEKING_RelativePositioning: newStop = _stop + *stop; break;
    // Counted from the new start, so the start has to be settled first: start 20000000 with
    // increment 50000000 stops at 70000000.
    case AM_SEEKING_IncrementalPositioning: newStop = newStart + *stop; break;
    default: break;
  }
  newStart = std::clamp<REFERENCE_TIME>(newStart, 0, length);
  // Has to follow the clamp of the start, which keeps the lower bound within the length, as
  // std::clamp requires. A stop before the start becomes an empty segment: start 30 s and stop 10
  // s give stop 30 s.
  newStop = std::clamp<REFERENCE_TIME>(newStop, newStart, length);
  if (currentMode && (currentFlags & AM_SEEKING_ReturnTime)) *current = newStart;
  if (stopMode && (stopFlags & AM_SEEKING_ReturnTime)) *stop = newStop;
  // Without this, a call that moves neither end would fall into the branch for a new stop and
  // restart the thread.
  if (!currentMode && !stopMode) return S_OK;
  if (currentMode) {
    restartAt(newStart, newStop, _rate);
  } else {
    // A new end alone: the thread runs on to it.
    _stop = newStop;
    // With no thread, the next startStreaming picks up _stop. A thread that has run to its end
    // stays joinable until it is joined, so it takes the restart below and can play on to a later
    // stop.
    if (!_thread.joinable()) return S_OK;
    restartAt(frameToTime(_nextFrame.load()), newStop, _rate);
  }
  return S_OK;
}

// stopStreaming and startStreaming lock _controlLock again inside this call, which is why that
// mutex is recursive.
void WaveOutputPin::restartAt(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  const bool streaming = _thread.joinable();
  if (streaming) {
    // Set first: the S_FALSE that the flush makes Receive return must read
    // as our own stop, not as downstream ending the stream.
    _stopRequested = true;
    // The flush must begin before the join: it releases a Receive blocked downstream, which the
    // join would otherwise wait for. It ends only after the join, so no sample of the old segment
    // can arrive behind it.
    _connected->BeginFlush();
    stopStreaming();
    _connected->EndFlush();
  }
  _start = start;
  _stop = stop;
  _rate = rate;
  // startStreaming sets this too, but without a thread it is what makes the new position visible
  // at once.
  _nextFrame = timeToFrame(start);
  if (streaming) startStreaming();
}

STDMETHODIMP WaveOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = frameToTime(_nextFrame.load());
  if (stop) {
    std::lock_guard control(_controlLock);
    *stop = _stop;
  }
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) *latest = duration();
  return S_OK;
}

STDMETHODIMP WaveOutputPin::SetRate(double rate) {
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(rate > 0)) return E_INVALIDARG;
  std::lock_guard control(_controlLock);
  if (rate == _rate) return S_OK;
  _rate = rate;
  // A running thread takes it before its next sample; a thread started
  // later begins with it.
  if (_thread.joinable()) {
    std::lock_guard rates(_rateLock);
    // A later change overwrites one not yet taken, so the thread sees only the latest rate.
    _pendingRate = rate;
  }
  return S_OK;
}

// Finds the rate piece in force at the stream time and extrapolates from its first frame. Suppose
// a segment from 0 changes to rate 2 at position and stream time 20000000: stream time 30000000
// then gives 20000000 + 10000000 * 2 = 40000000.
STDMETHODIMP WaveOutputPin::PositionAt(REFERENCE_TIME streamTime, LONGLONG* position) {
  if (!position) return E_POINTER;
  std::lock_guard control(_controlLock);
  const REFERENCE_TIME start = _start, stop = std::max(_start, _stop);
  // Not streaming: the segment starts at stream time 0 with the rate set.
  if (!_thread.joinable()) {
    const double played = double(std::max<REFERENCE_TIME>(0, streamTime)) * _rate;
    *position = std::clamp<REFERENCE_TIME>(start + REFERENCE_TIME(played), start, stop);
    return S_OK;
  }
  std::lock_guard rates(_rateLock);
  if (_pieces.empty()) {
    *position = start;
    return S_OK;
  }
  auto piece = _pieces.begin();
  // Pieces are appended in time order, so the last one not after streamTime applies. A rate change
  // before the first sample makes two pieces at time 0, and the later wins. A time before all of
  // them falls to the first piece.
  for (auto p = _pieces.begin(); p != _pieces.end() && p->time <= streamTime; ++p) piece = p;
  const double played = double(std::max<REFERENCE_TIME>(0, streamTime - piece->time)) * piece->rate;
  const REFERENCE_TIME at = frameToTime(piece->frame) + REFERENCE_TIME(played);
  *position = std::clamp<REFERENCE_TIME>(at, start, stop);
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard control(_controlLock);
  *rate = _rate;
  return S_OK;
}

STDMETHODIMP WaveOutputPin::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace va::host
