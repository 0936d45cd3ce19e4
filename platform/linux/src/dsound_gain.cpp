/*
 * Turns volume and pan into one linear factor per channel and multiplies samples by it in place.
 * gainsFor walks the speaker mask to choose each channel's cut, which factorOf converts from
 * hundredths of a decibel. applyGains then steps through whole frames and passes samples whose
 * factor is not 1 to scaleSample.
 */
#include "dsound_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace va::dsound {

namespace {

constexpr DWORD kLeftSpeakers = SPEAKER_FRONT_LEFT | SPEAKER_BACK_LEFT | SPEAKER_FRONT_LEFT_OF_CENTER |
                                SPEAKER_SIDE_LEFT | SPEAKER_TOP_FRONT_LEFT | SPEAKER_TOP_BACK_LEFT;
constexpr DWORD kRightSpeakers = SPEAKER_FRONT_RIGHT | SPEAKER_BACK_RIGHT | SPEAKER_FRONT_RIGHT_OF_CENTER |
                                 SPEAKER_SIDE_RIGHT | SPEAKER_TOP_FRONT_RIGHT | SPEAKER_TOP_BACK_RIGHT;

// DSBVOLUME_MIN and below are silence, as on the platform.
float factorOf(long hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  // Amplitude falls tenfold per 20 dB, hence 2000: a cut of -600 gives 10^-0.3, about 0.501.
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

template <typename T>
T load(const BYTE* p) {
  // Copied bytewise because a sample in a byte buffer need not be aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

double clampRound(double v, double lo, double hi) { return std::clamp(std::nearbyint(v), lo, hi); }

void scaleSample(SampleKind kind, BYTE* p, float g) {
  switch (kind) {
    // Unsigned bytes rest at 128, so scaling happens around it: 228 at 0.5 becomes 100 * 0.5 + 128
    // = 178.
    case SampleKind::U8:
      *p = static_cast<BYTE>(clampRound((*p - 128.0) * g, -128.0, 127.0) + 128.0);
      break;
    case SampleKind::S16:
      store(p, static_cast<std::int16_t>(clampRound(load<std::int16_t>(p) * double(g), -32768.0, 32767.0)));
      break;
    case SampleKind::S24: {
      // Only the top byte carries the sign: bytes 00 00 80 give -128 * 65536 = -8388608.
      std::int32_t v = p[0] | (p[1] << 8) | (static_cast<std::int8_t>(p[2]) * 65536);
      auto s = static_cast<std::int32_t>(clampRound(v * double(g), -8388608.0, 8388607.0));
      p[0] = static_cast<BYTE>(s);
      p[1] = static_cast<BYTE>(s >> 8);
      p[2] = static_cast<BYTE>(s >> 16);
      break;
    }
    case SampleKind::S32:
      store(p, static_cast<std::int32_t>(clampRound(load<std::int32_t>(p) * double(g), -2147483648.0, 2147483647.0)));
      break;
    case SampleKind::F32:
      store(p, load<float>(p) * g);
      break;
    case SampleKind::F64:
      store(p, load<double>(p) * g);
      break;
    case SampleKind::Iec61937Ac3:
      break;  // compressed frames are never scaled
  }
}

}  // namespace

// Exact comparison works because factorOf returns a literal 1 for cuts of 0 or more.
bool ChannelGains::unity() const {
  return std::all_of(factor.begin(), factor.end(), [](float f) { return f == 1.0f; });
}

ChannelGains gainsFor(const SoundFormat& format, LONG volume, LONG pan) {
  ChannelGains gains;
  gains.factor.assign(format.channels, 1.0f);
  if (format.passthrough()) return gains;
  // With volume -600 and pan 1000, the left cut is -1600 and the right one stays -600.
  const long leftCut = volume - std::max<long>(0, pan);
  const long rightCut = volume - std::max<long>(0, -pan);
  DWORD mask = format.channelMask ? format.channelMask : defaultChannelMask(format.channels);
  // An empty mask places no channel, so mono falls through to the volume-only loop at the end.
  if (format.channels == 1) mask = 0;
  // Channels take the mask's positions from the lowest bit up.
  unsigned channel = 0;
  // The shift turns bit into 0 after the highest position, which ends the walk when the mask names
  // fewer speakers than there are channels.
  for (DWORD bit = 1; bit && channel < format.channels; bit <<= 1) {
    if (!(mask & bit)) continue;
    long cut = volume;
    if (bit & kLeftSpeakers) cut = leftCut;
    else if (bit & kRightSpeakers) cut = rightCut;
    gains.factor[channel++] = factorOf(cut);
  }
  for (; channel < format.channels; ++channel) gains.factor[channel] = factorOf(volume);
  return gains;
}

void applyGains(const SoundFormat& format, const ChannelGains& gains, BYTE* data, std::size_t n) {
  if (gains.unity() || format.blockAlign == 0) return;
  const unsigned sampleBytes = format.bytesPerSample();
  // A partial frame at the end stays unscaled.
  for (std::size_t frame = 0; frame + format.blockAlign <= n; frame += format.blockAlign) {
    for (unsigned c = 0; c < format.channels; ++c) {
      if (gains.factor[c] != 1.0f) scaleSample(format.kind, data + frame + c * sampleBytes, gains.factor[c]);
    }
  }
}

}  // namespace va::dsound
