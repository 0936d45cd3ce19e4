// IAMAudioRendererStats: the renderer's statistics as GetStatParam reports
// them, the ring's fullness, another filter's clock against ours, and the
// log line at Stop.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::GetStatParam(DWORD param, DWORD* value1, DWORD* value2) {
  // The second value is optional: no parameter here has one.
  if (!value1) return E_POINTER;
  std::lock_guard filter(_filterLock);
  DWORD second = 0;
  HRESULT hr = S_OK;
  if (param == AM_AUDREND_STAT_PARAM_BUFFERFULLNESS) {
    *value1 = ringFullness();
  } else {
    if (param == AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR && _graphClock && !isStopped())
      _stats.clockOffsetNow(foreignClockOffset());
    hr = _stats.get(param, *value1, second);
  }
  if (value2) *value2 = second;
  return hr;
}

DWORD VaAudioRender::ringFullness() {
  if (isStopped() || isEmpty() || !_ring.present()) return 0;
  return RendererStats::fullness(_ring.bufferSize() - _ring.bufferSpace(), _ring.bufferSize());
}

REFERENCE_TIME VaAudioRender::foreignClockOffset() {
  REFERENCE_TIME theirs = 0;
  if (!_graphClock || isStopped() || FAILED(_graphClock->GetTime(&theirs))) return 0;
  return theirs - refTimeNow();
}

void VaAudioRender::logStatistics() { _log << "statistics: " << _stats.text(ringFullness()) << std::endl; }
