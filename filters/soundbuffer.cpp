// The ring buffer made for the connection format at the step from stopped to
// paused, and its release at Stop.
//
// Still to come with the sound output: the notification position at the
// ring's start, the sound-buffer thread that listens to it (dsbThread, which
// holds _dsbLock for its life and lets the clock follow the device), and the
// wait for that thread in releaseBuffer.
#include "basefilter.h"

HRESULT VaAudioRender::setupBuffer(LONG minBytes) {
  std::lock_guard filter(_filterLock);
  if (!_mediaType.pbFormat || _mediaType.cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD)) return E_FAIL;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat);
  // Refreshed before the next test, so it is current even when that fails.
  _bytesPerSec = static_cast<LONG>(format->nAvgBytesPerSec);
  if (_dsb8) return E_FAIL;
  const LONG defaultSize = static_cast<LONG>(0.2 * static_cast<double>(format->nAvgBytesPerSec));
  _bufferSize = defaultSize > minBytes ? defaultSize : minBytes;
  if (HRESULT hr = makeBuffer(_dsb8, _ds.get(), _mediaType, static_cast<DWORD>(_bufferSize)); FAILED(hr)) {
    _dsb8.reset();
    notifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  _dsb8->Play(0, 0, DSBPLAY_LOOPING);
  _dsb8->Stop();
  _nextWrite = 0;
  _dsb8->SetVolume(_volume);
  _dsb8->SetPan(_balance);
  return S_OK;
}

HRESULT VaAudioRender::releaseBuffer() {
  std::lock_guard filter(_filterLock);
  if (!_dsb8) return S_OK;
  // Wakes a Receive or EndOfStream that waits on the ring.
  _receiveEvent.set();
  _bufferSpaceEvent.set();
  _dsb8.reset();
  _dsbEvent.set();
  return S_OK;
}
