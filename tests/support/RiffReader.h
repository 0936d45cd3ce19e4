// A strict reader of RIFF/WAVE files for the dump tests: every chunk must lie
// inside the file, start on an even offset and the chunks must end exactly
// where the RIFF size says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace va::test {

struct RiffChunk {
  std::string id;
  std::uint32_t size = 0;
  std::size_t offset = 0;  // of the chunk's data, after its 8-byte header
  std::vector<std::uint8_t> data;
};

struct RiffFile {
  std::vector<std::uint8_t> bytes;
  std::uint32_t riffSize = 0;
  std::vector<RiffChunk> chunks;  // below the WAVE form
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);
std::uint32_t readLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
// Throws std::runtime_error describing the first fault.
RiffFile readRiff(const std::string& path);

}  // namespace va::test
