#include "RenderStatus.h"

#include <cstdint>
#include <limits>


namespace {

constexpr REFERENCE_TIME never = std::numeric_limits<REFERENCE_TIME>::max();
constexpr DWORD lastMs = std::numeric_limits<DWORD>::max();
// The time stamps and the clock may disagree by this much before the clock
// is re-based on the time stamps (10 ms).
constexpr REFERENCE_TIME timeStampTolerance = 100000;
// A time stamp this much earlier than the queued audio allows is rounding,
// not an error (1 microsecond).
constexpr REFERENCE_TIME timeStampSlack = 10;
// The sound device may disagree with the bookkeeping by less than this
// before the clock is slewed toward it, one step per notification.
constexpr std::int64_t deviceToleranceMs = 10;
constexpr LONGLONG slewStep = 50000;  // 5 ms

}  // namespace

REFERENCE_TIME RenderStatus::bytes2time(LONG bytes) const {
  // Without a format there is no duration to give; never divide by zero.
  if (_bytesPerSec <= 0) return 0;
  return static_cast<LONGLONG>(bytes) * 10000000 / _bytesPerSec;
}

DWORD RenderStatus::ref2ms(REFERENCE_TIME t) const {
  if (t == never) return lastMs;
  REFERENCE_TIME raw;
  if (__builtin_add_overflow(t, _clockBase, &raw)) return t > 0 ? lastMs : 0;
  const LONGLONG q = raw / 10000;
  if (q < 0) return 0;
  if (q > static_cast<LONGLONG>(lastMs)) return lastMs;
  return static_cast<DWORD>(q);
}

REFERENCE_TIME RenderStatus::stream2ref(REFERENCE_TIME t) {
  if (!isRunning()) _log << "stream2ref: not in runnning state!" << std::endl;
  if (!isPlaying()) _log << "stream2ref: not in playing state!" << std::endl;
  return t + _tStart;
}

void RenderStatus::stop2pause() {
  setState(State_Paused);
  setPlayState(PlayEmpty);
  _clockBase = rawTime(msecNow());
  _log << "stop2pause: " << _clockBase << std::endl;
}

void RenderStatus::pause2run(REFERENCE_TIME tStart) {
  setState(State_Running);
  _tStart = tStart;
}

void RenderStatus::run2pause() { setState(State_Paused); }

void RenderStatus::toStopped() { setState(State_Stopped); }

void RenderStatus::empty2wait(REFERENCE_TIME t, LONG bytes) {
  setPlayState(PlayWaiting);
  _bufferTime = bytes2time(bytes);
  _streamStart = t;
}

void RenderStatus::empty2waitUntimed(LONG bytes) {
  setPlayState(PlayWaiting);
  _bufferTime = bytes2time(bytes);
  _streamStart = -1;
}

void RenderStatus::empty2play(LONG bytes) {
  empty2waitUntimed(bytes);
  wait2play();
}

void RenderStatus::addTimed(LONG bytes, REFERENCE_TIME t) {
  const REFERENCE_TIME d = bytes2time(bytes);
  if (isPlaying()) {
    // The new sample starts where the queue ends: t is the queue's end.
    fixTime(t);
    _playEnd += d;
    return;
  }
  // Waiting: the latest time stamp decides where the queue starts.
  _streamStart = t - _bufferTime;
  if (_streamStart < 0) {
    if (_streamStart < -timeStampSlack)
      _log << "error: invalid time stamp, got " << t << " expected " << _bufferTime << std::endl;
    _streamStart = 0;
  }
  _bufferTime += d;
}

void RenderStatus::addUntimed(LONG bytes) {
  const REFERENCE_TIME d = bytes2time(bytes);
  if (isPlaying())
    _playEnd += d;
  else
    _bufferTime += d;
}

void RenderStatus::wait2play() {
  setPlayState(PlayPlaying);
  _playEnd = rawTime(msecNow()) + _bufferTime;
  // A stream start of 0 or untimed audio gives nothing to compare with.
  if (_streamStart > 0) fixTime(_streamStart + _bufferTime);
}

void RenderStatus::play2wait(DWORD at, REFERENCE_TIME heard) {
  setPlayState(PlayWaiting);
  // One reading for both, so position and remaining duration agree.
  _streamStart = ms2ref(at) - _tStart + heard;
  _bufferTime = _playEnd - rawTime(at) - heard;
}

void RenderStatus::toEmpty() { setPlayState(PlayEmpty); }

void RenderStatus::rebookPlayEnd(LONG bytes) { _playEnd = rawTime(msecNow()) + bytes2time(bytes) + 10000; }

void RenderStatus::fixTime(REFERENCE_TIME endStreamTime) {
  if (!isPlaying()) return;
  // Where the time stamps put the queue's end, in reference time; the clock
  // base that would put it there; and how far the clock's own prediction of
  // that end lies after the time stamps'.
  const REFERENCE_TIME stampedEnd = _tStart + endStreamTime;
  const LONGLONG stampedClockBase = _playEnd - stampedEnd;
  const LONGLONG clockAhead = stampedClockBase - _clockBase;
  _log << "fixTime: " << clockAhead << " endreftime: " << stampedEnd << " endStreamTime: " << endStreamTime
       << " tstart: " << _tStart;
  if (clockAhead > timeStampTolerance || clockAhead < -timeStampTolerance) {
    _log << " error ";
    // From now on reference time at raw time _playEnd is exactly stampedEnd.
    _clockBase = stampedClockBase;
  }
  _log << std::endl;
}

void RenderStatus::synchronize(DWORD queuedBytes) {
  if (!isPlaying() || _bytesPerSec <= 0) return;
  // 64 bits: a large ring times 1000 would overflow 32.
  const auto queuedMs = static_cast<std::int64_t>(static_cast<std::uint64_t>(queuedBytes) * 1000u /
                                                  static_cast<std::uint64_t>(_bytesPerSec));
  const DWORD nowMs = msecNow();
  const auto endMs = static_cast<DWORD>(_playEnd / 10000);
  // Modular difference: how far the booked end lies ahead of now.
  const auto bookedAheadMs = static_cast<std::int32_t>(endMs - nowMs);
  // How many milliseconds more audio the bookkeeping expects than the device
  // holds.
  const std::int64_t bookedExcessMs = bookedAheadMs - queuedMs;
  _log << "synchronize: " << bookedExcessMs << ' ' << msecNow();
  if (bookedExcessMs >= deviceToleranceMs || bookedExcessMs <= -deviceToleranceMs) {
    _log << " error ";
    // More booked than held: the device plays faster; the clock advances 5 ms
    // and the queue ends 5 ms earlier. Otherwise the reverse.
    const LONGLONG step = bookedExcessMs > 0 ? -slewStep : slewStep;
    _playEnd += step;
    _clockBase += step;
  }
  _log << std::endl;
}
