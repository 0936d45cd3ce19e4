// The sound device, the five events of the sound output, and the making of
// secondary buffers in a connection format.
#include <cstring>

#include "VaAudioRender.h"

HRESULT makeBuffer(ComPtr<IDirectSoundBuffer8>& buffer, IDirectSound8* ds,
                   const AM_MEDIA_TYPE& mediaType, DWORD size) {
  if (buffer || !ds) return E_FAIL;
  if (!mediaType.pbFormat || mediaType.cbFormat < sizeof(WORD)) return E_FAIL;
  WORD formatTag;
  std::memcpy(&formatTag, mediaType.pbFormat, sizeof formatTag);

  DSBUFFERDESC description{};
  // The platform's own size of the structure (36 bytes on 32-bit Windows).
  description.dwSize = sizeof description;
  description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
  // S/PDIF pass-through has no volume or pan to control.
  if (formatTag != WAVE_FORMAT_DOLBY_AC3_SPDIF) description.dwFlags |= DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  description.dwBufferBytes = size;
  description.dwReserved = 0;
  description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(mediaType.pbFormat);
  description.guid3DAlgorithm = GUID_NULL;

  ComPtr<IDirectSoundBuffer> plain;
  if (HRESULT hr = ds->CreateSoundBuffer(&description, plain.put(), nullptr); FAILED(hr)) return hr;
  return plain.queryInterface(IID_IDirectSoundBuffer8, buffer);
}

HRESULT VaAudioRender::initSound() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  if (_ds) return E_FAIL;
  if (HRESULT hr = DirectSoundCreate8(nullptr, _ds.put(), nullptr); FAILED(hr)) {
    _ds.reset();
    notifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  if (HRESULT hr = _ds->SetCooperativeLevel(FindWindowA(nullptr, nullptr), DSSCL_PRIORITY);
      FAILED(hr)) {
    notifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  for (Event* event : {&_threadEvent, &_threadStartedLock, &_dsbEvent, &_receiveEvent, &_bufferSpaceEvent}) {
    if (!event->create()) return E_FAIL;
  }
  return S_OK;
}
