// Media types made from fuzz input: mostly plausible audio formats (so that
// the fuzzer gets past the format checks and into playback), each field
// liable to be replaced by a hostile value, and now and then a raw block.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "platform.h"

namespace va::fuzz {

struct FuzzMediaType {
  AM_MEDIA_TYPE mt{};
  std::vector<BYTE> format;

  FuzzMediaType() = default;
  FuzzMediaType(const FuzzMediaType& other) : mt(other.mt), format(other.format) { attach(); }
  FuzzMediaType& operator=(const FuzzMediaType& other) {
    mt = other.mt;
    format = other.format;
    attach();
    return *this;
  }

  const AM_MEDIA_TYPE* get() const { return &mt; }
  // Points the media type at `format` again after a change of its size.
  void attach() { mt.pbFormat = format.empty() ? nullptr : format.data(); }
};

// A consistent wave format of the table kind the renderer plays.
FuzzMediaType plainWaveType(WORD tag, WORD channels, DWORD rate, WORD bits);

FuzzMediaType consumeMediaType(FuzzedDataProvider& in);

}  // namespace va::fuzz
