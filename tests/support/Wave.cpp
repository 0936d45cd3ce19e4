/*
 * Converts between RIFF/WAVE files and interleaved float samples, and generates test signals.
 * Reading loads the whole file, walks its chunks until the data chunk and decodes each sample by
 * the format found before it. Writing builds the complete file image in memory and then stores it
 * in one go. Both directions handle bytes one at a time in little-endian order, and file errors
 * leave through one throwing helper.
 */
#include "Wave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace va::test {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail shared by the KSDATAFORMAT_SUBTYPE_* GUIDs after their first two bytes.
constexpr unsigned char kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built from single bytes, so neither the alignment of p nor the byte order of the machine
// matters. Widening before the shift keeps a high top byte out of the sign bit of an int.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Writes the low 16 bits and drops the rest.
void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(std::vector<unsigned char>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error("wave file " + path + ": " + what);
}

// Expects a tag and width that readWav has already accepted: a float that is not 32 bits wide is
// read as 64, and other integer widths as 32.
float decode(const unsigned char* p, std::uint16_t tag, unsigned bits) {
  if (tag == kFormatFloat) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return float(d);
  }
  switch (bits) {
    // 8-bit samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0 and 255 becomes about
    // 0.992.
    case 8: return (int(p[0]) - 128) / 128.0f;
    case 16: return std::int16_t(le16(p)) / 32768.0f;
    case 24: {
      // The three bytes go into the top of the word so that their sign bit becomes its sign bit,
      // and the shift down keeps the sign: FF FF FF becomes -256, then -1.
      std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
      return float((v >> 8) / 8388608.0);
    }
    default: return float(std::int32_t(le32(p)) / 2147483648.0);
  }
}

std::int32_t quantise(float x, unsigned bits) {
  const double scale = std::ldexp(1.0, int(bits) - 1);
  const double v = std::nearbyint(double(std::clamp(x, -1.0f, 1.0f)) * scale);
  return std::int32_t(std::clamp(v, -scale, scale - 1));
}

}  // namespace

std::vector<float> Wave::channel(unsigned index) const {
  std::vector<float> out;
  // Also catches a wave with no channels, for which the loop below would never advance.
  if (index >= channels) return out;
  out.reserve(frames());
  for (std::size_t i = index; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

Wave Wave::slice(std::size_t first, std::size_t count) const {
  Wave out{rate, channels, {}};
  if (first >= frames()) return out;
  // Limits the count by subtraction, because first + count could wrap for a very large count. With
  // 10 frames, slice(8, 5) returns 2.
  count = std::min(count, frames() - first);
  out.samples.assign(samples.begin() + first * channels, samples.begin() + (first + count) * channels);
  return out;
}

Wave readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot be opened");
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The size in the RIFF header is not consulted; the number of bytes actually read sets the
  // limit.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
    fail(path, "not a RIFF/WAVE file");

  std::uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
  std::uint32_t rate = 0;
  bool haveFormat = false;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const unsigned char* chunk = bytes.data() + pos;
    // Cannot go below zero, as the loop condition guarantees the 8 header bytes.
    const std::size_t available = bytes.size() - pos - 8;
    std::size_t size = le32(chunk + 4);
    if (!std::memcmp(chunk, "fmt ", 4)) {
      // Unlike the data chunk, a format chunk must be completely present, since its fields are
      // read at fixed offsets.
      if (size < 16 || size > available) fail(path, "short format chunk");
      const unsigned char* f = chunk + 8;
      tag = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      blockAlign = le16(f + 12);
      bits = le16(f + 14);
      if (tag == kFormatExtensible) {
        if (size < 40) fail(path, "short extensible format chunk");
        if (std::memcmp(f + 26, kSubtypeTail, sizeof kSubtypeTail)) fail(path, "unknown extensible subtype");
        // The subtype GUID starts at offset 24; its first two bytes hold the real format tag,
        // which the checks below then treat like a plain one.
        tag = le16(f + 24);
      }
      if (tag != kFormatPcm && tag != kFormatFloat) fail(path, "format tag " + std::to_string(tag) + " is not PCM or float");
      const bool pcmOk = tag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool floatOk = tag == kFormatFloat && (bits == 32 || bits == 64);
      if (!pcmOk && !floatOk) fail(path, std::to_string(bits) + "-bit samples are not supported");
      // Makes blockAlign nonzero for the division below and equal to the bytes decoded per frame:
      // 24-bit stereo must say 6.
      if (channels == 0 || rate == 0 || blockAlign != channels * (bits / 8)) fail(path, "inconsistent format");
      haveFormat = true;
    } else if (!std::memcmp(chunk, "data", 4)) {
      if (!haveFormat) fail(path, "data chunk before the format chunk");
      // Streaming writers leave 0xFFFFFFFF or a size that is never patched.
      size = std::min(size, available);
      // Rounds down, so a frame cut off at the end is dropped: 103 bytes at 4 per frame give 25
      // frames.
      const std::size_t frames = size / blockAlign;
      const unsigned width = bits / 8;
      Wave wave{rate, channels, {}};
      wave.samples.resize(frames * channels);
      const unsigned char* p = chunk + 8;
      for (std::size_t i = 0; i < wave.samples.size(); ++i, p += width) wave.samples[i] = decode(p, tag, bits);
      return wave;
    }
    // Chunks start at even offsets, and the pad byte is not part of the size: a 5-byte body moves
    // on by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  fail(path, haveFormat ? "no data chunk" : "no format chunk");
}

void writeWav(const std::string& path, const Wave& wave, WaveEncoding encoding) {
  const unsigned bits = encoding == WaveEncoding::Pcm16 ? 16 : encoding == WaveEncoding::Pcm24 ? 24 : 32;
  const std::uint16_t tag = encoding == WaveEncoding::Float32 ? kFormatFloat : kFormatPcm;
  const std::uint32_t blockAlign = wave.channels * bits / 8;
  const std::uint32_t dataSize = std::uint32_t(wave.frames() * blockAlign);

  std::vector<unsigned char> out;
  out.reserve(44 + dataSize);
  putTag(out, "RIFF");
  // Counts everything after the first 8 bytes, including the pad byte: 3 bytes of audio give 40
  // here, while the data chunk still says 3.
  put32(out, 36 + dataSize + (dataSize & 1));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, tag);
  put16(out, wave.channels);
  put32(out, wave.rate);
  put32(out, wave.rate * blockAlign);
  put16(out, blockAlign);
  put16(out, bits);
  putTag(out, "data");
  put32(out, dataSize);
  // Goes by whole frames, so leftover samples that do not fill a frame are not written, in step
  // with dataSize.
  for (std::size_t i = 0; i < wave.frames() * wave.channels; ++i) {
    const float x = wave.samples[i];
    if (encoding == WaveEncoding::Float32) {
      std::uint32_t u;
      std::memcpy(&u, &x, 4);
      put32(out, u);
    } else {
      // The unsigned conversion gives two's complement, whose low bytes are the sample: -2 at 24
      // bits is written as FE FF FF.
      const std::uint32_t v = std::uint32_t(quantise(x, bits));
      for (unsigned b = 0; b < bits; b += 8) out.push_back((v >> b) & 0xFF);
    }
  }
  if (dataSize & 1) out.push_back(0);

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // A failed open or write leaves the stream in a failed state, and flushing brings out errors
  // still held back by buffering, so one test covers them all.
  if (!file.flush()) fail(path, "cannot be written");
}

std::vector<float> sine(double hz, unsigned rate, std::size_t frames, double amplitude, double phase) {
  std::vector<float> out(frames);
  const double step = 2 * std::numbers::pi * hz / rate;
  // The angle comes from the index rather than a running sum, so rounding errors do not pile up
  // over long signals.
  for (std::size_t i = 0; i < frames; ++i) out[i] = float(amplitude * std::sin(step * double(i) + phase));
  return out;
}

Wave fromMono(const std::vector<float>& mono, unsigned rate, unsigned channels) {
  Wave wave{rate, channels, {}};
  wave.samples.reserve(mono.size() * channels);
  for (float x : mono)
    for (unsigned c = 0; c < channels; ++c) wave.samples.push_back(x);
  return wave;
}

Wave makeTone(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude, double phase) {
  return fromMono(sine(hz, rate, frames, amplitude, phase), rate, channels);
}

}  // namespace va::test
