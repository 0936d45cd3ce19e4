/*
 * Converts one channel at a time between interleaved elements of a sample type and floats with
 * full scale at 1. A switch on the type picks the element width and a small lambda for one
 * element; the channel helpers find the channel's first byte and step from frame to frame. Integer
 * reads scale by a power of two, integer writes scale, clip and round, and the float formats pass
 * unscaled. Rounding follows the thread's current mode, which RoundToNearest sets.
 */
#include "SampleConversions.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace zarn::detail {
namespace {

// The library is built with -fno-math-errno so that llrint becomes one
// instruction that honours the rounding mode RoundToNearest has set.
inline std::int64_t roundClipped(double x, double lowest, double highest) {
  // Clipping comes first, so that a large value neither reaches llrint nor overflows a caller's
  // narrowing cast. For 16 bits, 1.0 scales to 32768 and gives 32767, while 2.5 goes on to llrint
  // and gives 2 under round-to-nearest.
  if (x >= highest) return static_cast<std::int64_t>(highest);
  if (x <= lowest) return static_cast<std::int64_t>(lowest);
  return std::llrint(x);
}

// Bytes FF FF FF assemble to 0x00FFFFFF, shift up to 0xFFFFFF00 and come back down as -1.
inline std::int32_t read24(const unsigned char* p) {
  const std::uint32_t raw = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  return static_cast<std::int32_t>(raw << 8) >> 8;  // sign-extend from the third byte
}

// Keeps the low 24 bits of the two's complement, so v must already fit: -1 is written as FF FF FF.
inline void write24(unsigned char* p, std::int64_t v) {
  const auto bits = static_cast<std::uint32_t>(v);
  p[0] = static_cast<unsigned char>(bits);
  p[1] = static_cast<unsigned char>(bits >> 8);
  p[2] = static_cast<unsigned char>(bits >> 16);
}

template <typename T>
inline T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // both targets are little-endian
  return v;
}

// The argument's type sets how many bytes are written, so callers cast to the element's width
// first.
template <typename T>
inline void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// One loop per element type keeps the per-sample work free of dispatch. Mono
// and stereo reads get loops of their own: with the stride known the
// compiler turns them into vector code.
template <int Bytes, typename Stride, typename Read>
void readStrided(const unsigned char* p, Stride stride, int frames, float* dst, Read read) {
  // Widened before multiplying, so that offsets in long buffers do not overflow int.
  const std::size_t step = static_cast<std::size_t>(stride) * Bytes;
  for (int i = 0; i < frames; ++i) dst[i] = static_cast<float>(read(p + step * i));
}

// In 16-bit stereo, channel 1 starts at byte 2 and goes on at 6 and 10. An integral_constant
// carries the stride in its type, which makes the step a compile-time constant.
template <int Bytes, typename Read>
void readChannel(const void* data, int channel, int stride, int frames, float* dst, Read read) {
  const auto* p = static_cast<const unsigned char*>(data) + static_cast<std::size_t>(channel) * Bytes;
  if (stride == 1) return readStrided<Bytes>(p, std::integral_constant<int, 1>{}, frames, dst, read);
  if (stride == 2) return readStrided<Bytes>(p, std::integral_constant<int, 2>{}, frames, dst, read);
  readStrided<Bytes>(p, stride, frames, dst, read);
}

template <int Bytes, typename Stride, typename Write>
void writeStrided(const float* src, Stride stride, int frames, unsigned char* p, Write write) {
  const std::size_t step = static_cast<std::size_t>(stride) * Bytes;
  for (int i = 0; i < frames; ++i) write(p + step * i, static_cast<double>(src[i]));
}

// Only the float formats' writes gain from known strides; the rounded and
// clipped integer writes run slower in the compiler's vector code.
template <int Bytes, typename Write>
void writeChannel(const float* src, int channel, int stride, int frames, void* data, Write write) {
  auto* p = static_cast<unsigned char*>(data) + static_cast<std::size_t>(channel) * Bytes;
  const std::size_t step = static_cast<std::size_t>(stride) * Bytes;
  for (int i = 0; i < frames; ++i, p += step) write(p, static_cast<double>(src[i]));
}

template <int Bytes, typename Write>
void writeFloatChannel(const float* src, int channel, int stride, int frames, void* data, Write write) {
  auto* p = static_cast<unsigned char*>(data) + static_cast<std::size_t>(channel) * Bytes;
  if (stride == 1) return writeStrided<Bytes>(src, std::integral_constant<int, 1>{}, frames, p, write);
  if (stride == 2) return writeStrided<Bytes>(src, std::integral_constant<int, 2>{}, frames, p, write);
  writeStrided<Bytes>(src, stride, frames, p, write);
}

}  // namespace

// Must agree with the Bytes arguments in the two conversions below. An uninitialized type counts
// as 16-bit there too.
int elementBytes(SampleType type) {
  switch (type) {
    case STUInt8: return 1;
    case STInt20:
    case STInt24: return 3;
    case STInt32:
    case STFloat32: return 4;
    case STFloat64: return 8;
    case STUninitialized:
    case STInt16: break;
  }
  return 2;
}

void convertFromInterleaved(SampleType type, const void* data, int channel, int stride,
                            int frames, float* dst) {
  switch (type) {
    case STUninitialized:
    case STInt16:
      readChannel<2>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return load<std::int16_t>(p) * 0x1p-15; });
      break;
    // Unsigned with its zero at 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
    case STUInt8:
      readChannel<1>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return *p * 0x1p-7 - 1.0; });
      break;
    // The 20-bit code sits in the upper bits of the three bytes, so it shares the 24-bit scale.
    case STInt20:
    case STInt24:
      readChannel<3>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return read24(p) * 0x1p-23; });
      break;
    case STInt32:
      readChannel<4>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return load<std::int32_t>(p) * 0x1p-31; });
      break;
    case STFloat32:
      readChannel<4>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return load<float>(p); });
      break;
    case STFloat64:
      readChannel<8>(data, channel, stride, frames, dst,
                     [](const unsigned char* p) { return load<double>(p); });
      break;
  }
}

void convertToInterleaved(SampleType type, const float* src, int channel, int stride,
                          int frames, void* data) {
  switch (type) {
    case STUninitialized:
    case STInt16:
      writeChannel<2>(src, channel, stride, frames, data, [](unsigned char* p, double s) {
        store(p, static_cast<std::int16_t>(roundClipped(s * 32768.0, -32768.0, 32767.0)));
      });
      break;
    case STUInt8:
      writeChannel<1>(src, channel, stride, frames, data, [](unsigned char* p, double s) {
        *p = static_cast<unsigned char>(roundClipped((s + 1.0) * 128.0, 0.0, 255.0));
      });
      break;
    case STInt20:
      writeChannel<3>(src, channel, stride, frames, data, [](unsigned char* p, double s) {
        // Rounded to a 20-bit step first, then moved up four bits: 1.0 clips to 524287 and is
        // stored as 8388592.
        write24(p, roundClipped(s * 524288.0, -524288.0, 524287.0) * 16);
      });
      break;
    case STInt24:
      writeChannel<3>(src, channel, stride, frames, data, [](unsigned char* p, double s) {
        write24(p, roundClipped(s * 8388608.0, -8388608.0, 8388607.0));
      });
      break;
    case STInt32:
      writeChannel<4>(src, channel, stride, frames, data, [](unsigned char* p, double s) {
        // The scaling and clipping run in double, since float would round the limit 2147483647 up
        // to 2147483648, which no int32 holds.
        store(p, static_cast<std::int32_t>(roundClipped(s * 2147483648.0, -2147483648.0, 2147483647.0)));
      });
      break;
    // No clipping: samples beyond full scale keep their value.
    case STFloat32:
      writeFloatChannel<4>(src, channel, stride, frames, data,
                           [](unsigned char* p, double s) { store(p, static_cast<float>(s)); });
      break;
    case STFloat64:
      writeFloatChannel<8>(src, channel, stride, frames, data, [](unsigned char* p, double s) { store(p, s); });
      break;
  }
}

// The mode belongs to the thread, so construct and destroy on the same one. A nested holder finds
// the mode already at nearest and changes nothing.
RoundToNearest::RoundToNearest() : _previousMode(std::fegetround()) {
  if (_previousMode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
}

RoundToNearest::~RoundToNearest() {
  if (_previousMode != FE_TONEAREST) std::fesetround(_previousMode);
}

}  // namespace zarn::detail
