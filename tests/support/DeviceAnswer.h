// The sound device's own answer to a format, to compare the renderer's
// device test with.
#pragma once

#include "platform.h"

#include "ComPtr.h"
#include "WaveTypes.h"

// The default device at the renderer's cooperative level.
inline HRESULT openSoundDevice(ComPtr<IDirectSound8>& ds) {
  if (HRESULT hr = DirectSoundCreate8(nullptr, ds.put(), nullptr); FAILED(hr)) return hr;
  return ds->SetCooperativeLevel(FindWindowA(nullptr, nullptr), DSSCL_PRIORITY);
}

// What the sound device itself says to a 65536-byte buffer in the format,
// with the renderer's buffer flags.
inline HRESULT deviceAnswer(IDirectSound8* ds, WaveType& t) {
  DSBUFFERDESC description{};
  description.dwSize = sizeof description;
  description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
  if (t.wave().wFormatTag != WAVE_FORMAT_DOLBY_AC3_SPDIF) description.dwFlags |= DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  description.dwBufferBytes = 65536;
  description.lpwfxFormat = &t.wave();
  ComPtr<IDirectSoundBuffer> buffer;
  return ds->CreateSoundBuffer(&description, buffer.put(), nullptr);
}

