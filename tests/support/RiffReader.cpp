/*
 * Reads a whole file into memory and walks its chunks from offset 12, just after the WAVE tag,
 * copying each one's data. The first departure from the layout throws, so a returned RiffFile has
 * passed every check.
 */
#include "RiffReader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace va::test {

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t readLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) throw std::runtime_error("read past the end at " + std::to_string(offset));
  // Lowest byte first: 24 08 00 00 in hexadecimal gives 0x824. The top byte is widened to unsigned
  // before its shift, which could otherwise reach the sign bit of an int.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

RiffFile readRiff(const std::string& path) {
  RiffFile file;
  file.bytes = readFileBytes(path);
  const auto& b = file.bytes;
  // Does not check bounds itself; each use follows a size check.
  auto tag = [&](std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); };
  if (b.size() < 12 || tag(0) != "RIFF" || tag(8) != "WAVE") throw std::runtime_error(path + ": no RIFF/WAVE header");
  file.riffSize = readLe32(b, 4);
  // The RIFF size leaves out the first 8 bytes: 36 belongs to a file of 44. The 64-bit sum cannot
  // wrap.
  if (file.riffSize + 8ull != b.size())
    throw std::runtime_error(path + ": RIFF size " + std::to_string(file.riffSize) + " for a file of " +
                             std::to_string(b.size()) + " bytes");
  std::size_t at = 12;
  while (at < b.size()) {
    if (at % 2) throw std::runtime_error(path + ": chunk at odd offset " + std::to_string(at));
    if (at + 8 > b.size()) throw std::runtime_error(path + ": truncated chunk header at " + std::to_string(at));
    RiffChunk chunk;
    chunk.id = tag(at);
    chunk.size = readLe32(b, at + 4);
    chunk.offset = at + 8;
    const std::size_t end = chunk.offset + chunk.size;
    if (end > b.size()) throw std::runtime_error(path + ": chunk " + chunk.id + " runs past the end");
    chunk.data.assign(b.begin() + chunk.offset, b.begin() + end);
    file.chunks.push_back(std::move(chunk));
    // The pad byte is not part of the chunk's size: data ending at 25 puts the next header at 26.
    at = end + (end & 1);
  }
  // An odd last chunk without its pad byte leaves the position one past the end.
  if (at != b.size()) throw std::runtime_error(path + ": pad byte missing at the end");
  return file;
}

}  // namespace va::test
