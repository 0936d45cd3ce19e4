// Media types made from fuzz input: mostly plausible audio formats (so that
// the fuzzer gets past the format checks and into playback), each field
// liable to be replaced by a hostile value, and now and then a raw block.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "WaveTypes.h"
#include "platform.h"

namespace va::fuzz {

// A media type with its own format block: the tests' one builder's.
using FuzzMediaType = WaveType;

// A consistent wave format of the table kind the renderer plays.
FuzzMediaType plainWaveType(WORD tag, WORD channels, DWORD rate, WORD bits);

FuzzMediaType consumeMediaType(FuzzedDataProvider& in);

}  // namespace va::fuzz
