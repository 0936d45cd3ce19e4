/*
 * Builds a two-second stereo WAVE file in memory, 440 Hz left and 660 Hz right, and writes it in
 * one go; all sizes are known beforehand, so the header needs no patching.
 */
#include "TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

namespace va::vaplay {

namespace {

// RIFF numbers are little-endian, so the low byte goes first whatever the host's order.
void put16(std::vector<char>& out, unsigned value) {
  out.push_back(char(value & 0xFF));
  out.push_back(char((value >> 8) & 0xFF));
}

void put32(std::vector<char>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

bool writeTestSignal(const std::string& path) {
  constexpr unsigned rate = 48000, channels = 2, seconds = 2;
  // 96000 frames, with a fade of 2400 frames or 50 ms.
  constexpr unsigned frames = rate * seconds, fade = rate / 20;
  const std::uint32_t dataBytes = frames * channels * 2;
  std::vector<char> file;
  file.reserve(44 + dataBytes);
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36, plus 384000 data bytes.
  put32(file, 36 + dataBytes);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(file, 16);
  put16(file, 1);
  put16(file, channels);
  put32(file, rate);
  put32(file, rate * channels * 2);
  put16(file, channels * 2);
  put16(file, 16);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put32(file, dataBytes);
  for (unsigned i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    // Zero at the first and last frame and 0.5 at frame 1200, so the tone starts and ends without
    // a click.
    const double envelope = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
    const double left = 0.4 * envelope * std::sin(2 * std::numbers::pi * 440.0 * t);
    const double right = 0.4 * envelope * std::sin(2 * std::numbers::pi * 660.0 * t);
    put16(file, unsigned(std::int16_t(std::lround(left * 32767))) & 0xFFFF);
    put16(file, unsigned(std::int16_t(std::lround(right * 32767))) & 0xFFFF);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  // False if the file could not be opened or the write failed.
  return bool(out);
}

}  // namespace va::vaplay
