#include "WaveFile.h"

namespace {

// Size fields while a chunk is still open: what a reader sees if the process
// ends without the renderer being destroyed.
constexpr std::uint32_t kOpenRiffSize = 2000000000;
constexpr std::uint32_t kOpenDataSize = 1000000000;

constexpr std::uint64_t kRiffHeaderBytes = 12;
constexpr std::uint64_t kChunkHeaderBytes = 8;

// Every RIFF chunk starts on an even offset; its size field excludes the pad.
constexpr std::uint64_t padded(std::uint64_t size) { return size + (size & 1); }

// A "fmt " chunk needs at least the fields every wave format has (tag,
// channels, rate, byte rate, block alignment, bits).
constexpr ULONG kMinFormatBytes = 16;

}  // namespace

WaveFile::~WaveFile() { finish(); }

void WaveFile::open(const std::string& path) {
  finish();
  _mt.InitMediaType();
  _dataSizePos = -1;
  _dataBytes = 0;
  _fileBytes = 0;
  _full = false;
  _file = std::fopen(path.c_str(), "wb");
}

bool WaveFile::put(const void* data, std::size_t size) {
  const std::size_t written = std::fwrite(data, 1, size, _file);
  _fileBytes += written;
  if (written != size) _full = true;
  return written == size;
}

bool WaveFile::putSize(std::uint32_t value) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return put(bytes, sizeof bytes);
}

void WaveFile::patchSize(const std::fpos_t& at, std::uint32_t value) {
  const std::uint64_t length = _fileBytes;
  if (std::fsetpos(_file, &at) == 0) putSize(value);
  _fileBytes = length;
  std::fseek(_file, 0, SEEK_END);
}

void WaveFile::closeDataChunk() {
  if (_dataSizePos <= 0) return;
  if (_dataBytes & 1) put("", 1);
  patchSize(_dataSizeSpot, static_cast<std::uint32_t>(_dataBytes));
  _dataSizePos = -1;
  _dataBytes = 0;
}

void WaveFile::write(const AM_MEDIA_TYPE& mediaType, IMediaSample* sample) {
  if (!_file || _full || !sample) return;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return;
  if (!mediaType.pbFormat || mediaType.cbFormat < kMinFormatBytes) return;

  const bool newFormat = _fileBytes == 0 || !(_mt == mediaType);
  std::uint64_t after = _fileBytes;
  if (_fileBytes == 0) after += kRiffHeaderBytes;
  if (newFormat) after += (_dataBytes & 1) + 2 * kChunkHeaderBytes + padded(mediaType.cbFormat);
  const std::uint64_t chunkBytes = (newFormat ? 0 : _dataBytes) + static_cast<std::uint64_t>(length);
  // The pad byte the chunk gets when it closes counts as well.
  if (after + static_cast<std::uint64_t>(length) + (chunkBytes & 1) > _maxFileBytes) {
    _full = true;
    return;
  }
  if (newFormat && FAILED(_mt.Set(mediaType))) return;

  if (_fileBytes == 0) {
    putTag("RIFF");
    putSize(kOpenRiffSize);
    putTag("WAVE");
  }
  if (newFormat) {
    closeDataChunk();
    // An odd format block gets a zero byte inside its chunk rather than a
    // pad byte after it: common readers (sox among them) take the next chunk
    // header right after the announced length, and the byte is ignored by
    // anything reading the format by its cbSize.
    putTag("fmt ");
    putSize(static_cast<std::uint32_t>(padded(mediaType.cbFormat)));
    put(mediaType.pbFormat, mediaType.cbFormat);
    if (mediaType.cbFormat & 1) put("", 1);
    putTag("data");
    std::fgetpos(_file, &_dataSizeSpot);
    _dataSizePos = static_cast<std::int64_t>(_fileBytes);
    putSize(kOpenDataSize);
  }
  const std::uint64_t before = _fileBytes;
  put(data, static_cast<std::size_t>(length));
  _dataBytes += _fileBytes - before;
}

void WaveFile::finish() {
  if (!_file) return;
  if (_fileBytes > 0) {
    closeDataChunk();
    const std::uint64_t length = _fileBytes;
    if (std::fseek(_file, 4, SEEK_SET) == 0) putSize(static_cast<std::uint32_t>(length - 8));
  }
  std::fclose(_file);
  _file = nullptr;
}
