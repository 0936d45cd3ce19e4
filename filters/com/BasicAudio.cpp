// IBasicAudio's volume and balance, kept and applied by the engine in
// DirectSound's own units.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::put_Volume(LONG volume) { return _engine.setVolume(volume); }

STDMETHODIMP VaAudioRender::get_Volume(LONG* volume) {
  if (!volume) return E_POINTER;
  *volume = _engine.volume();
  return S_OK;
}

STDMETHODIMP VaAudioRender::put_Balance(LONG balance) { return _engine.setBalance(balance); }

STDMETHODIMP VaAudioRender::get_Balance(LONG* balance) {
  if (!balance) return E_POINTER;
  *balance = _engine.balance();
  return S_OK;
}
