/*
 * Builds WAVE files and format blocks by appending little-endian fields to a byte vector. The
 * appending methods return the object itself, so calls chain in file order. riff() begins a file,
 * chunks follow, and fixRiffSize() comes last because it measures what is there at that moment.
 * Sizes can also be given by hand, and these are written unchecked.
 */
#include "WaveBytes.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace va::test {

WaveBytes& WaveBytes::tag(const char* fourcc) {
  for (int i = 0; i < 4; ++i) _data.push_back(BYTE(fourcc[i]));
  return *this;
}

// Bits above the low 16 are dropped.
WaveBytes& WaveBytes::u16(std::uint32_t value) {
  _data.push_back(BYTE(value));
  _data.push_back(BYTE(value >> 8));
  return *this;
}

WaveBytes& WaveBytes::u32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) _data.push_back(BYTE(value >> shift));
  return *this;
}

WaveBytes& WaveBytes::bytes(const std::vector<BYTE>& data) {
  _data.insert(_data.end(), data.begin(), data.end());
  return *this;
}

WaveBytes& WaveBytes::zeros(std::size_t count) {
  _data.insert(_data.end(), count, 0);
  return *this;
}

WaveBytes& WaveBytes::chunk(const char* fourcc, const std::vector<BYTE>& body, bool pad) {
  tag(fourcc).u32(std::uint32_t(body.size())).bytes(body);
  // The pad byte is not counted in the chunk size: a 3-byte body takes 12 bytes but says 3.
  // Without padding the next chunk starts at an odd offset.
  if (pad && body.size() % 2) _data.push_back(0);
  return *this;
}

// The size need not match the body, and no pad byte is added.
WaveBytes& WaveBytes::chunkWithSize(const char* fourcc, std::uint32_t size, const std::vector<BYTE>& body) {
  return tag(fourcc).u32(size).bytes(body);
}

WaveBytes WaveBytes::riff(std::uint32_t size) {
  WaveBytes file;
  file.tag("RIFF").u32(size).tag("WAVE");
  return file;
}

WaveBytes& WaveBytes::fixRiffSize() {
  // Needs at least the 8 bytes that riff() begins with, or the subtraction wraps. The size leaves
  // out the tag and itself: a 48-byte file gets 40.
  const std::uint32_t size = std::uint32_t(_data.size() - 8);
  for (int i = 0; i < 4; ++i) _data[4 + i] = BYTE(size >> (8 * i));
  return *this;
}

void WaveBytes::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(_data.data()), std::streamsize(_data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<BYTE> pcmFormat16(WORD tag, WORD channels, DWORD rate, WORD bits) {
  const WORD align = WORD(channels * bits / 8);
  WaveBytes b;
  b.u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
  return b.data();
}

std::vector<BYTE> waveFormatEx(WORD tag, WORD channels, DWORD rate, WORD bits, WORD cbSize) {
  // Only the cbSize field is added; the extension bytes it announces are up to the caller.
  std::vector<BYTE> format = pcmFormat16(tag, channels, rate, bits);
  format.push_back(BYTE(cbSize));
  format.push_back(BYTE(cbSize >> 8));
  return format;
}

std::vector<BYTE> extensibleFormat(WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD mask,
                                   const GUID& subFormat) {
  // 22 is the length of the tail built below: 2 for the valid bits, 4 for the mask and 16 for the
  // GUID.
  std::vector<BYTE> format = waveFormatEx(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits, 22);
  WaveBytes tail;
  tail.u16(validBits).u32(mask);
  std::vector<BYTE> guid(sizeof(GUID));
  std::memcpy(guid.data(), &subFormat, sizeof(GUID));
  tail.bytes(guid);
  format.insert(format.end(), tail.data().begin(), tail.data().end());
  return format;
}

std::vector<BYTE> simpleWave(const std::vector<BYTE>& format, const std::vector<BYTE>& audio) {
  // data() refers into the temporary made by riff(), which lives until the returned vector has
  // been copied.
  return WaveBytes::riff().chunk("fmt ", format).chunk("data", audio).fixRiffSize().data();
}

}  // namespace va::test
