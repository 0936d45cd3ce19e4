// The output pin's streaming thread.
#include <algorithm>
#include <cmath>

#include "WaveOutputPin.h"
#include "WaveSourceFilter.h"

namespace va::host {

WaveOutputPin::Segment WaveOutputPin::segment() const {
  Segment s;
  s.start = _start;
  s.stop = _stop;
  s.rate = _rate;
  s.startFrame = timeToFrame(_start);
  s.stopFrame = std::max(s.startFrame, timeToFrame(_stop));
  return s;
}

HRESULT WaveOutputPin::startStreaming() {
  std::lock_guard control(_controlLock);
  if (!_connected || _thread.joinable()) return S_OK;
  HRESULT hr = _allocator->Commit();
  if (FAILED(hr)) return hr;
  _stopRequested = false;
  const Segment s = segment();
  _nextFrame = s.startFrame;
  {
    std::lock_guard rates(_rateLock);
    _pendingRate.reset();
    _pieces.assign(1, RatePiece{s.startFrame, 0, s.rate > 0 ? s.rate : 1.0});
  }
  try {
    _thread = std::thread([this, s] { streamMain(s); });
  } catch (const std::system_error&) {
    _allocator->Decommit();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void WaveOutputPin::stopStreaming() {
  std::lock_guard control(_controlLock);
  if (!_thread.joinable()) return;
  _stopRequested = true;
  // Wakes a GetBuffer that waits for a free sample.
  if (_allocator) _allocator->Decommit();
  _thread.join();
}

void WaveOutputPin::notifyError(HRESULT hr) { _filter.notify(EC_ERRORABORT, hr, 0); }

std::optional<WaveOutputPin::RatePiece> WaveOutputPin::takeRateChange(std::uint64_t frame, REFERENCE_TIME time,
                                                                      double rate) {
  std::lock_guard rates(_rateLock);
  if (!_pendingRate) return std::nullopt;
  const double next = *_pendingRate;
  _pendingRate.reset();
  // Changed and changed back before this sample: nothing to announce.
  if (next == rate) return std::nullopt;
  _pieces.push_back({frame, time, next});
  return _pieces.back();
}

void WaveOutputPin::streamMain(Segment s) {
  const std::uint32_t align = _reader.layout().blockAlign();
  const double sampleRate = _reader.layout().sampleRate();
  RatePiece piece{s.startFrame, 0, s.rate > 0 ? s.rate : 1.0};
  // Stream time of a frame: the piece's first time stamp plus the frame's
  // distance from the piece's start, played at the piece's rate. Computed
  // from the piece's start, so that rounding does not add up.
  auto streamTime = [&](std::uint64_t frame) {
    return piece.time + REFERENCE_TIME(std::floor(double(frame - piece.frame) * 10000000.0 / sampleRate / piece.rate));
  };

  _connected->NewSegment(s.start, s.stop, s.rate);
  bool discontinuity = true;
  std::uint64_t frame = s.startFrame;
  while (!_stopRequested) {
    if (frame >= s.stopFrame) {
      _connected->EndOfStream();
      return;
    }
    if (const auto next = takeRateChange(frame, streamTime(frame), piece.rate)) {
      piece = *next;
      const REFERENCE_TIME position = frameToTime(frame);
      _connected->NewSegment(position - REFERENCE_TIME(double(piece.time) * piece.rate), s.stop, piece.rate);
    }
    ComPtr<IMediaSample> sample;
    if (FAILED(_allocator->GetBuffer(sample.put(), nullptr, nullptr, 0)) || !sample) return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::uint64_t room = std::min<std::uint64_t>(_blockFrames, std::uint64_t(sample->GetSize()) / align);
    const std::int64_t got = _reader.read(frame, std::min(room, s.stopFrame - frame), data);
    if (got == 0 && _reader.mayEndEarly()) {
      _connected->EndOfStream();
      return;
    }
    if (got <= 0) {
      // The file was cut short or went away while it played.
      notifyError(got < 0 ? HRESULT(E_FAIL) : HRESULT(VFW_E_FILE_TOO_SHORT));
      return;
    }
    REFERENCE_TIME start = streamTime(frame), stop = streamTime(frame + std::uint64_t(got));
    LONGLONG mediaStart = LONGLONG(frame), mediaStop = LONGLONG(frame + std::uint64_t(got));
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    sample->SetActualDataLength(LONG(std::uint64_t(got) * align));
    const HRESULT hr = _memInput->Receive(sample.get());
    sample.reset();
    frame += std::uint64_t(got);
    _nextFrame = frame;
    discontinuity = false;
    if (hr == S_OK) continue;
    if (_stopRequested || hr == VFW_E_WRONG_STATE) return;
    // S_FALSE without a flush of ours: downstream wants no more of this
    // segment (a rate it does not play, say); the stream ends here.
    if (hr == S_FALSE) {
      _connected->EndOfStream();
      return;
    }
    notifyError(hr);
    return;
  }
}

}  // namespace va::host
