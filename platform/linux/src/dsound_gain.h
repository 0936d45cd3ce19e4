// Volume and pan as DirectSound applies them: both in hundredths of a
// decibel; volume attenuates every channel, a positive pan attenuates the
// left-hand channels and a negative pan the right-hand ones by its amount.
#pragma once

#include <cstddef>
#include <vector>

#include "dsound_format.h"

namespace va::dsound {

// One linear factor per channel; all 1 means "leave the samples alone".
struct ChannelGains {
  std::vector<float> factor;
  bool unity() const;
};

// Speaker positions are taken from the format's channel mask (or the default
// one for its channel count); centre, LFE and unplaced channels follow the
// volume only, as does a mono buffer.
ChannelGains gainsFor(const SoundFormat& format, LONG volume, LONG pan);

// Scales n bytes of whole frames in place; the first byte is the start of a
// frame. Integer samples are rounded and clipped.
void applyGains(const SoundFormat& format, const ChannelGains& gains, BYTE* data, std::size_t n);

}  // namespace va::dsound
