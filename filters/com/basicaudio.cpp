// IBasicAudio's volume and balance, in DirectSound's own units (hundredths
// of a decibel), so nothing is converted or range-checked here: DirectSound
// refuses what it cannot play. The values are kept whatever the answer and
// outlive the sound buffer: setupBuffer applies them to every new one, and
// _filterLock orders that with these calls.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::put_Volume(LONG volume) {
  std::lock_guard filter(_filterLock);
  _volume = volume;
  return _ring.present() ? _ring.buffer()->SetVolume(volume) : S_OK;
}

STDMETHODIMP VaAudioRender::get_Volume(LONG* volume) {
  std::lock_guard filter(_filterLock);
  if (!volume) return E_POINTER;
  *volume = _volume;
  return S_OK;
}

STDMETHODIMP VaAudioRender::put_Balance(LONG balance) {
  std::lock_guard filter(_filterLock);
  _balance = balance;
  return _ring.present() ? _ring.buffer()->SetPan(balance) : S_OK;
}

STDMETHODIMP VaAudioRender::get_Balance(LONG* balance) {
  std::lock_guard filter(_filterLock);
  if (!balance) return E_POINTER;
  *balance = _balance;
  return S_OK;
}
