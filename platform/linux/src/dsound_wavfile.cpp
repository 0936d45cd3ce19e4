/*
 * Streams played bytes into a RIFF/WAVE file whose two size fields start as zero and are patched
 * in place later. The first append writes the header from its format block, later ones add only
 * data, and finishRun or the destructor seeks back to store the totals. A successful open must
 * come first: without a file, append refuses and finishRun does nothing.
 */
#include "dsound_wavfile.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace va::dsound {

namespace {

void put32(std::FILE* f, std::uint32_t v) {
  const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

// RIFF sizes are 32-bit; a longer recording keeps the largest size that fits.
constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 1024;

}  // namespace

WavFileWriter::~WavFileWriter() {
  std::lock_guard lock(_mutex);
  if (!_file) return;
  writeSizes();
  std::fclose(_file);
}

bool WavFileWriter::open(const std::string& path, std::string& failure) {
  std::lock_guard lock(_mutex);
  _file = std::fopen(path.c_str(), "wb");
  if (!_file) {
    failure = "cannot write the file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WavFileWriter::append(const std::vector<BYTE>& formatBlock, const BYTE* data, std::size_t n) {
  std::lock_guard lock(_mutex);
  if (!_file) return false;
  if (_format.empty()) {
    _format = formatBlock;
    std::fwrite("RIFF", 1, 4, _file);
    put32(_file, 0);
    std::fwrite("WAVEfmt ", 1, 8, _file);
    put32(_file, static_cast<std::uint32_t>(_format.size()));
    std::fwrite(_format.data(), 1, _format.size(), _file);
    if (_format.size() % 2) std::fputc(0, _file);
    std::fwrite("data", 1, 4, _file);
    // Depends on the format block: 16 format bytes put this field at offset 40.
    _dataSizeOffset = std::ftell(_file);
    put32(_file, 0);
  }
  if (formatBlock != _format) return false;
  // _dataBytes never passes kMaxData, so the subtraction cannot wrap; once full, n becomes 0 and
  // the call still succeeds.
  if (_dataBytes + n > kMaxData) n = static_cast<std::size_t>(kMaxData - _dataBytes);
  _dataBytes += std::fwrite(data, 1, n, _file);
  return true;
}

void WavFileWriter::finishRun() {
  std::lock_guard lock(_mutex);
  if (_file) writeSizes();
}

// Callers hold _mutex, which is not recursive, so this must not lock it.
void WavFileWriter::writeSizes() {
  if (_format.empty()) return;
  const long end = std::ftell(_file);
  std::fseek(_file, 4, SEEK_SET);
  put32(_file, static_cast<std::uint32_t>(end - 8));
  std::fseek(_file, _dataSizeOffset, SEEK_SET);
  put32(_file, static_cast<std::uint32_t>(_dataBytes));
  // Back to the end, or the next append would overwrite samples.
  std::fseek(_file, end, SEEK_SET);
  std::fflush(_file);
}

}  // namespace va::dsound
