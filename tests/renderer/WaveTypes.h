// Audio media types for connection tests: a media type that owns its format
// block, built from a few wave format fields.
#pragma once

#include <cstring>
#include <vector>

#include "platform.h"

struct WaveType {
  AM_MEDIA_TYPE mt{};
  std::vector<BYTE> format;

  const AM_MEDIA_TYPE* get() {
    mt.pbFormat = format.empty() ? nullptr : format.data();
    return &mt;
  }
  WAVEFORMATEX& wave() { return *reinterpret_cast<WAVEFORMATEX*>(format.data()); }
  WAVEFORMATEXTENSIBLE& extensible() { return *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data()); }
};

// A consistent wave format: block alignment and byte rate follow from the
// other fields; cbFormat is 18 for plain tags and 40 for the extensible one.
inline WaveType waveType(WORD tag, WORD channels, DWORD rate, WORD bits, const GUID& subtype = MEDIASUBTYPE_PCM) {
  WaveType t;
  t.mt.majortype = MEDIATYPE_Audio;
  t.mt.subtype = subtype;
  t.mt.formattype = FORMAT_WaveFormatEx;
  t.mt.bFixedSizeSamples = TRUE;
  t.mt.lSampleSize = 1;
  const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
  t.format.assign(extensible ? sizeof(WAVEFORMATEXTENSIBLE) : 18, 0);
  t.mt.cbFormat = static_cast<ULONG>(t.format.size());
  WAVEFORMATEX& wf = t.wave();
  wf.wFormatTag = tag;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  wf.cbSize = extensible ? 22 : 0;
  if (extensible) {
    WAVEFORMATEXTENSIBLE& x = t.extensible();
    x.Samples.wValidBitsPerSample = bits;
    x.dwChannelMask = (1u << channels) - 1;
    x.SubFormat = subtype;
  }
  return t;
}

inline WaveType pcm16Stereo44k() { return waveType(WAVE_FORMAT_PCM, 2, 44100, 16); }
