/*
 * Applies a raised-cosine gain in place to interleaved PCM or float frames. The constructor
 * derives the sample type, frame size and ramp length from a format block, and the const ramp
 * methods then walk the buffer frame by frame, asking rampGain for a factor and letting scale
 * apply it to every channel. No position is kept between calls, so a ramp split over several
 * buffers continues only through the caller's `from`.
 */
#include "Fade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "RateBridge.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Copying through memcpy allows any alignment, which a plain pointer cast into a byte buffer would
// not.
template <typename T>
T load(const BYTE* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void store(BYTE* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// A scaled integer sample, rounded and kept in range (a gain never exceeds
// 1, so only rounding can step outside).
std::int64_t scaled(std::int64_t value, double gain, std::int64_t lowest, std::int64_t highest) {
  const auto result = static_cast<std::int64_t>(std::llround(static_cast<double>(value) * gain));
  return result < lowest ? lowest : result > highest ? highest : result;
}

std::int32_t load24(const BYTE* p) {
  const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  // Shifting up and back down copies bit 23 into the top byte: 0xFFFFFF becomes 0xFFFFFF00, then
  // -1.
  return static_cast<std::int32_t>(u << 8) >> 8;
}

void store24(BYTE* p, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  p[0] = static_cast<BYTE>(u);
  p[1] = static_cast<BYTE>(u >> 8);
  p[2] = static_cast<BYTE>(u >> 16);
}

}  // namespace

Fade::Fade(const BYTE* format, ULONG length) {
  _type = sampleTypeOf(format, length);
  // Leaves all sizes at 0, so fades() is false and rampBytes() is 0.
  if (_type == STUninitialized) return;
  WAVEFORMATEX wf;
  std::memcpy(&wf, format, sizeof wf);
  _channels = wf.nChannels;
  _blockAlign = wf.nBlockAlign;
  // Rounds down: 44100 Hz gives 220 frames. Rates below 200 Hz would give 0, and rampGain divides
  // by this count, hence the minimum of 1.
  _rampFrames = std::max<std::size_t>(1, std::size_t{wf.nSamplesPerSec} * kRampMs / 1000);
}

double Fade::rampGain(std::size_t k) const {
  if (k >= _rampFrames) return 1.0;
  // Sampled at the middle of each frame: the first frame of a fade-in is not
  // yet silent and the last of a fade-out no longer full.
  return 0.5 - 0.5 * std::cos(kPi * (static_cast<double>(k) + 0.5) / static_cast<double>(_rampFrames));
}

void Fade::scale(BYTE* frame, double gain) const {
  for (std::size_t c = 0; c < _channels; ++c) {
    switch (_type) {
      case STUInt8: {
        BYTE* p = frame + c;
        *p = static_cast<BYTE>(scaled(std::int64_t{*p} - 128, gain, -128, 127) + 128);
        break;
      }
      case STInt16: {
        BYTE* p = frame + 2 * c;
        store(p, static_cast<std::int16_t>(scaled(load<std::int16_t>(p), gain, INT16_MIN, INT16_MAX)));
        break;
      }
      case STInt20:
      case STInt24: {
        BYTE* p = frame + 3 * c;
        auto value = static_cast<std::int32_t>(scaled(load24(p), gain, -(1 << 23), (1 << 23) - 1));
        // 20 valid bits stand in the container's top bits.
        if (_type == STInt20) value &= ~0xF;
        store24(p, value);
        break;
      }
      case STInt32: {
        BYTE* p = frame + 4 * c;
        store(p, static_cast<std::int32_t>(scaled(load<std::int32_t>(p), gain, INT32_MIN, INT32_MAX)));
        break;
      }
      case STFloat32: {
        BYTE* p = frame + 4 * c;
        store(p, static_cast<float>(load<float>(p) * gain));
        break;
      }
      case STFloat64: {
        BYTE* p = frame + 8 * c;
        store(p, load<double>(p) * gain);
        break;
      }
      default: return;
    }
  }
}

void Fade::rampIn(BYTE* data, std::size_t frames, std::size_t from) const {
  if (!fades()) return;
  for (std::size_t i = 0; i < frames && from + i < _rampFrames; ++i) scale(data + i * _blockAlign, rampGain(from + i));
}

void Fade::rampOut(BYTE* data, std::size_t frames, std::size_t from) const {
  if (!fades()) return;
  std::size_t i = 0;
  // Mirrors the fade-in: with 220 ramp frames, frame 0 takes gain 219 and frame 219 takes gain 0.
  // The bound on from + i also keeps the unsigned subtraction from wrapping.
  for (; i < frames && from + i < _rampFrames; ++i)
    scale(data + i * _blockAlign, rampGain(_rampFrames - 1 - (from + i)));
  if (i < frames) silence(data + i * _blockAlign, (frames - i) * _blockAlign);
}

void Fade::silence(BYTE* data, std::size_t bytes) const {
  // Unsigned 8-bit audio rests at its midpoint, 128; for the signed and float types zero bytes are
  // a zero sample.
  std::memset(data, _type == STUInt8 ? 0x80 : 0, bytes);
}
