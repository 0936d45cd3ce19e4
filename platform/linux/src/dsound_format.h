// The sample format of a secondary buffer, read from the caller's
// WAVEFORMATEX or WAVEFORMATEXTENSIBLE and checked as DirectSound checks it.
#pragma once

#include <cstdint>
#include <vector>

#include "win/dsound.h"

namespace va::dsound {

enum class SampleKind { U8, S16, S24, S32, F32, F64, Iec61937Ac3 };

struct SoundFormat {
  SampleKind kind = SampleKind::S16;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned blockAlign = 0;   // bytes per frame
  unsigned bytesPerSec = 0;  // rate * blockAlign
  DWORD channelMask = 0;     // speaker positions in channel order; 0 when none was given
  std::vector<BYTE> block;   // the caller's format block, unchanged, for GetFormat and files

  unsigned bytesPerSample() const { return channels ? blockAlign / channels : 0; }
  bool passthrough() const { return kind == SampleKind::Iec61937Ac3; }
};

// DS_OK and the parsed format, or DSERR_INVALIDPARAM for an inconsistent
// record (zero rate or channels, block alignment or byte rate that do not
// match, a short extensible tail) and DSERR_BADFORMAT for an encoding that is
// not integer PCM of 8/16/24/32 bits, IEEE float of 32/64 bits or S/PDIF AC-3.
// Whether the device can play it is the device's own check.
HRESULT parseFormat(const WAVEFORMATEX* format, SoundFormat& out);

// The speaker mask DirectSound assumes for a channel count without one.
DWORD defaultChannelMask(unsigned channels);

}  // namespace va::dsound
