// The renderer's statistics as IAMAudioRendererStats reports them, the
// ring's fullness, another filter's clock against ours, and the log line at
// Stop.
#include "RenderEngine.h"

HRESULT RenderEngine::getStatParam(DWORD param, DWORD& first, DWORD& second) {
  std::lock_guard filter(_filterLock);
  second = 0;
  if (param == AM_AUDREND_STAT_PARAM_BUFFERFULLNESS) {
    first = ringFullness();
    return S_OK;
  }
  if (param == AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR && _graphClock && !_status.isStopped())
    _stats.clockOffsetNow(foreignClockOffset());
  return _stats.get(param, first, second);
}

DWORD RenderEngine::ringFullness() {
  if (_status.isStopped() || _status.isEmpty() || !_ring.present()) return 0;
  return PlaybackCounters::fullness(_ring.bufferSize() - _ring.bufferSpace(), _ring.bufferSize());
}

REFERENCE_TIME RenderEngine::foreignClockOffset() {
  REFERENCE_TIME theirs = 0;
  if (!_graphClock || _status.isStopped() || FAILED(_graphClock->GetTime(&theirs))) return 0;
  return theirs - _status.refTimeNow();
}

void RenderEngine::logStatistics() { _log << "statistics: " << _stats.text(ringFullness()) << std::endl; }
