// The copy of all received audio into a RIFF/WAVE file: one "fmt " and
// "data" chunk pair per format, in arrival order, sizes patched by finish.
//
// The file stays a valid RIFF file whatever arrives: an odd format block is
// completed by a zero byte, an odd data chunk gets its pad byte, a sample
// that would push the file past what 32-bit size fields can describe is left
// out (with all later ones), and a sample whose format block cannot make a
// "fmt " chunk is not dumped.
//
// Thread contract: one thread at a time (Receive holds the filter lock; the
// renderer's construction and destruction have it to themselves).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

#include "MediaType.h"

class WaveFile {
 public:
  // The RIFF size field counts everything after the first 8 bytes.
  static constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull + 8;

  WaveFile() = default;
  explicit WaveFile(const std::string& path) { open(path); }
  ~WaveFile();
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  // Creates or truncates the file; a file that cannot be made leaves the
  // dump off. An open file is finished first.
  void open(const std::string& path);
  // Appends the sample's bytes in `mediaType`'s format, starting a new chunk
  // pair when the format differs from the last one written. Nothing for a
  // closed file, a null sample or an empty one.
  void write(const AM_MEDIA_TYPE& mediaType, IMediaSample* sample);
  // Patches the open sizes and closes the file; later writes do nothing.
  void finish();

  bool isOpen() const { return _file != nullptr; }
  // Tests use a small limit instead of kMaxFileBytes.
  void setSizeLimit(std::uint64_t maxFileBytes) { _maxFileBytes = maxFileBytes; }

 private:
  bool put(const void* data, std::size_t size);
  bool putTag(const char (&tag)[5]) { return put(tag, 4); }
  bool putSize(std::uint32_t value);
  void patchSize(const std::fpos_t& at, std::uint32_t value);
  // Closes the current data chunk: its pad byte and its size.
  void closeDataChunk();

  CMediaType _mt;                 // format of the current data chunk
  std::int64_t _dataSizePos = -1;  // offset of its size field; -1: none
  std::fpos_t _dataSizeSpot{};     // the same place, for seeking past 2 GiB
  std::uint64_t _dataBytes = 0;    // bytes in the current data chunk
  std::uint64_t _fileBytes = 0;    // bytes in the file; 0 before the header
  std::uint64_t _maxFileBytes = kMaxFileBytes;
  bool _full = false;  // a write failed or the limit was met: no more samples
  std::FILE* _file = nullptr;
};
