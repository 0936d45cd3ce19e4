// RIFF/WAVE files built byte by byte, so a test can make exactly the file a
// case needs (odd chunks, wrong sizes, cut-off ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace va::test {

class WaveBytes {
 public:
  WaveBytes& tag(const char* fourcc);
  WaveBytes& u16(std::uint32_t value);
  WaveBytes& u32(std::uint32_t value);
  WaveBytes& bytes(const std::vector<BYTE>& data);
  WaveBytes& zeros(std::size_t count);
  // A chunk with its id, size and body, padded to an even length.
  WaveBytes& chunk(const char* fourcc, const std::vector<BYTE>& body, bool pad = true);
  WaveBytes& chunkWithSize(const char* fourcc, std::uint32_t size, const std::vector<BYTE>& body);
  // "RIFF", a size that covers the rest (or the given one), "WAVE".
  static WaveBytes riff(std::uint32_t size = 0xFFFFFFFFu);
  // Patches the RIFF size to the real length.
  WaveBytes& fixRiffSize();

  const std::vector<BYTE>& data() const { return _data; }
  std::string str() const { return std::string(_data.begin(), _data.end()); }
  // Writes the file; throws std::runtime_error when it cannot.
  void save(const std::string& path) const;

 private:
  std::vector<BYTE> _data;
};

// The 16-byte PCMWAVEFORMAT, the 18-byte WAVEFORMATEX and the 40-byte
// extensible form as format chunk bodies.
std::vector<BYTE> pcmFormat16(WORD tag, WORD channels, DWORD rate, WORD bits);
std::vector<BYTE> waveFormatEx(WORD tag, WORD channels, DWORD rate, WORD bits, WORD cbSize = 0);
std::vector<BYTE> extensibleFormat(WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD mask,
                                   const GUID& subFormat);

// A whole file of one format with the given audio bytes.
std::vector<BYTE> simpleWave(const std::vector<BYTE>& format, const std::vector<BYTE>& audio);

}  // namespace va::test
