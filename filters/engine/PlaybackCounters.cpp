#include "PlaybackCounters.h"

#include <sstream>

namespace {

// A restart whose time stamp lies this much or less after where the audio
// ran out goes on where it stopped: the renderer re-bases its clock on
// time stamps only beyond the same tolerance.
constexpr REFERENCE_TIME gapTolerance = 100000;  // 10 ms

// Milliseconds as a DWORD; negative values in two's complement, as a LONG
// read back from the DWORD gives them.
DWORD signedMs(REFERENCE_TIME t) { return static_cast<DWORD>(static_cast<std::int32_t>(t / 10000)); }

}  // namespace

void PlaybackCounters::reset() {
  const bool foreign = _foreignClock;
  *this = PlaybackCounters();
  _foreignClock = foreign;
}

void PlaybackCounters::sampleReceived(REFERENCE_TIME duration, bool discontinuity) {
  _lastBufferMs = static_cast<DWORD>(duration > 0 ? (duration + 5000) / 10000 : 0);
  if (discontinuity) ++_discontinuities;
}

void PlaybackCounters::ranOut(DWORD nowMs, REFERENCE_TIME endStream) {
  _dry = true;
  _dryAtMs = nowMs;
  _dryEndStream = endStream;
}

void PlaybackCounters::playbackStarted(DWORD nowMs, REFERENCE_TIME startStream) {
  if (!_dry) return;
  _dry = false;
  if (startStream >= 0 && startStream - _dryEndStream > gapTolerance)
    _silenceMs += nowMs - _dryAtMs;
  else
    ++_breaks;
}

void PlaybackCounters::clockOffsetAtRun(REFERENCE_TIME graphMinusOwn) {
  _foreignClock = true;
  _offsetAtRun = graphMinusOwn;
  _offsetNow = graphMinusOwn;
}

void PlaybackCounters::clockOffsetNow(REFERENCE_TIME graphMinusOwn) { _offsetNow = graphMinusOwn; }

DWORD PlaybackCounters::fullness(long queued, long size) {
  if (size <= 0 || queued <= 0) return 0;
  if (queued >= size) return 100;
  return static_cast<DWORD>(static_cast<long long>(queued) * 100 / size);
}

HRESULT PlaybackCounters::get(DWORD param, DWORD& value1, DWORD& value2) const {
  value1 = 0;
  value2 = 0;
  switch (param) {
    case AM_AUDREND_STAT_PARAM_BREAK_COUNT: value1 = _breaks; return S_OK;
    case AM_AUDREND_STAT_PARAM_SLAVE_MODE: return S_OK;  // the renderer matches no other clock's rate
    case AM_AUDREND_STAT_PARAM_SILENCE_DUR: value1 = _silenceMs; return S_OK;
    case AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR: value1 = _lastBufferMs; return S_OK;
    case AM_AUDREND_STAT_PARAM_DISCONTINUITIES: value1 = _discontinuities; return S_OK;
    case AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR:
      value1 = _foreignClock ? signedMs(_offsetNow - _offsetAtRun) : 0;
      return S_OK;
    case AM_AUDREND_STAT_PARAM_SLAVE_RATE:
    case AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR:
    case AM_AUDREND_STAT_PARAM_SLAVE_HIGHLOWERROR:
    case AM_AUDREND_STAT_PARAM_SLAVE_LASTHIGHLOWERROR:
    case AM_AUDREND_STAT_PARAM_JITTER:
      return E_NOTIMPL;
    default:
      return E_INVALIDARG;
  }
}

std::string PlaybackCounters::text(DWORD fullnessPercent) const {
  std::ostringstream line;
  line << "breaks: " << _breaks << " silence: " << _silenceMs << " ms last buffer: " << _lastBufferMs
       << " ms discontinuities: " << _discontinuities << " fullness: " << fullnessPercent << " %";
  if (_foreignClock) line << " clock error: " << static_cast<std::int32_t>(signedMs(_offsetNow - _offsetAtRun)) << " ms";
  return line.str();
}
