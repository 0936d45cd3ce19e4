// The one builder of wave formats for the tests: a WAVEFORMATEX whose block
// alignment and byte rate follow from the other fields, and audio media types
// that own such a format block.
#pragma once

#include <vector>

#include "platform.h"

// A consistent wave format; cbSize 0.
WAVEFORMATEX waveFormat(WORD tag, WORD channels, DWORD rate, WORD bits);

// An audio media type with its own copy of the format block. A test may
// change `format` (even empty it) or any field of `mt`; get() points the type
// at the block as it then is and leaves cbFormat as the test set it. A copy
// points at its own block.
struct WaveType {
  mutable AM_MEDIA_TYPE mt{};
  std::vector<BYTE> format;

  WaveType() = default;
  WaveType(const WaveType& other) : mt(other.mt), format(other.format) { get(); }
  WaveType& operator=(const WaveType& other) {
    mt = other.mt;
    format = other.format;
    get();
    return *this;
  }

  AM_MEDIA_TYPE* get() const {
    mt.pbFormat = format.empty() ? nullptr : const_cast<BYTE*>(format.data());
    return &mt;
  }
  WAVEFORMATEX& wave() { return *reinterpret_cast<WAVEFORMATEX*>(format.data()); }
  const WAVEFORMATEX& wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  WAVEFORMATEXTENSIBLE& extensible() { return *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data()); }
  DWORD bytesPerSec() const { return wave().nAvgBytesPerSec; }
  WORD blockAlign() const { return wave().nBlockAlign; }
};

// A consistent wave format in a media type: cbFormat is 18 for plain tags and
// 40 for the extensible one, whose valid bits, channel mask and subformat
// follow from the fields; sample size 1.
WaveType waveType(WORD tag, WORD channels, DWORD rate, WORD bits, const GUID& subtype = MEDIASUBTYPE_PCM);

// PCM as an upstream delivers it: 16-bit stereo at 44.1 kHz unless told
// otherwise, sample size one frame.
WaveType pcmType(WORD channels = 2, DWORD rate = 44100, WORD bits = 16);

inline WaveType pcm16Stereo44k() { return waveType(WAVE_FORMAT_PCM, 2, 44100, 16); }
