// IAMAudioRendererStats: the engine's statistics.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::GetStatParam(DWORD param, DWORD* value1, DWORD* value2) {
  // The second value is optional: no parameter here has one.
  if (!value1) return E_POINTER;
  DWORD second = 0;
  const HRESULT hr = _engine.getStatParam(param, *value1, second);
  if (value2) *value2 = second;
  return hr;
}
