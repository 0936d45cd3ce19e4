/*
 * Finds the format and audio data in a RIFF/WAVE file and then reads whole frames by index. open
 * measures the file and has parseWave walk its chunks; the resulting layout is kept only if
 * parsing succeeds, and read turns frame numbers into file offsets with it. Problems in the file
 * come back as a fault with a detail text that starts with "it" or "its", for a caller to put in a
 * sentence. Sizes stored in the file are checked against its real length before they are used. A
 * separate function words a format block for people.
 */
#include "WaveReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace va::host {

namespace {

// WAVEFORMATEX with its cbSize field; the PCM form below ends before that field.
constexpr std::size_t kWaveFormatExSize = 18;
constexpr std::size_t kPcmWaveFormatSize = 16;
constexpr WORD kExtensibleExtra = 22;

// Put together byte by byte, so neither alignment nor the host's byte order matters. The top byte
// is widened first because shifting it into an int's sign bit would go wrong.
std::uint32_t le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const BYTE* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool readAt(std::istream& in, std::uint64_t offset, void* out, std::size_t bytes) {
  // An earlier read that hit the end leaves the stream failed, and seekg would then do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(bytes));
  // A partial read counts as failure, though out may already hold some of the bytes.
  return in.gcount() == static_cast<std::streamsize>(bytes);
}

WaveParse fail(WaveFault fault, std::string detail) {
  WaveParse result;
  result.fault = fault;
  result.detail = std::move(detail);
  return result;
}

// The format block as the pins carry it, from a chunk of chunkSize bytes.
WaveParse readFormat(std::istream& in, std::uint64_t offset, std::uint64_t chunkSize, std::uint64_t fileSize,
                     std::vector<BYTE>& format) {
  if (chunkSize < kPcmWaveFormatSize)
    return fail(WaveFault::BadFormat, "its format chunk has " + std::to_string(chunkSize) +
                                          " bytes, at least 16 are needed");
  if (offset + chunkSize > fileSize) return fail(WaveFault::BadFormat, "its format chunk is cut off");
  // cbSize beyond 0xFFFF cannot be described; such a chunk is read as far as
  // a WAVEFORMATEX can say.
  const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, kWaveFormatExSize + 0xFFFF));
  // At least 18 bytes and zero-filled, so cbSize can be addressed even for a 16-byte chunk.
  std::vector<BYTE> raw(std::max(stored, kWaveFormatExSize), 0);
  if (!readAt(in, offset, raw.data(), stored)) return fail(WaveFault::BadFormat, "its format chunk cannot be read");
  // A PCMWAVEFORMAT (16 bytes) has no cbSize: it reads as 0. A cbSize that
  // claims more than the chunk holds is cut to what is there.
  const std::size_t present = stored > kWaveFormatExSize ? stored - kWaveFormatExSize : 0;
  // With a 40-byte chunk 22 bytes follow the header, so a cbSize of 100 becomes 22. The cap on
  // stored keeps present within a WORD.
  const WORD cbSize = stored >= kWaveFormatExSize ? std::min<WORD>(le16(&raw[16]), WORD(present)) : 0;
  // Written back so that the block's own cbSize agrees with its length after the resize; code that
  // checks cbSize before reading the extra bytes depends on this.
  raw[16] = BYTE(cbSize & 0xFF);
  raw[17] = BYTE(cbSize >> 8);
  raw.resize(kWaveFormatExSize + cbSize);

  const WORD channels = le16(&raw[2]);
  const DWORD rate = le32(&raw[4]);
  const WORD blockAlign = le16(&raw[12]);
  if (channels == 0) return fail(WaveFault::BadFormat, "its format has no channels");
  if (rate == 0) return fail(WaveFault::BadFormat, "its format has a sample rate of 0");
  // Frame counts are found by dividing by the block size.
  if (blockAlign == 0) return fail(WaveFault::BadFormat, "its format has a block size of 0");
  // The caller's format is touched only once all checks have passed.
  format = std::move(raw);
  return {};
}

std::string hex4(unsigned value) {
  // "0x", four digits and the terminator take 7 bytes; the mask keeps larger values to four
  // digits.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

std::string tagName(unsigned tag) {
  switch (tag) {
    case WAVE_FORMAT_PCM: return "PCM";
    case WAVE_FORMAT_IEEE_FLOAT: return "IEEE float";
    case WAVE_FORMAT_ADPCM: return "ADPCM";
    case WAVE_FORMAT_ALAW: return "A-law";
    case WAVE_FORMAT_MULAW: return "mu-law";
    case WAVE_FORMAT_MPEG: return "MPEG audio";
    case WAVE_FORMAT_MPEGLAYER3: return "MPEG layer 3";
    case WAVE_FORMAT_DOLBY_AC3_SPDIF: return "AC-3 for S/PDIF";
    default: return "format tag " + hex4(tag);
  }
}

}  // namespace

WaveParse parseWave(std::istream& in, std::uint64_t size) {
  BYTE header[12] = {};
  // The header is zeroed, so when it was not read the RIFX test below compares zeros and fails.
  if (size < 12 || !readAt(in, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0) {
    if (size >= 4 && std::memcmp(header, "RIFX", 4) == 0)
      return fail(WaveFault::NotRiff, "it is a big-endian RIFX file");
    return fail(WaveFault::NotRiff, "it has no RIFF header");
  }
  if (std::memcmp(header + 8, "WAVE", 4) != 0) return fail(WaveFault::NotWave, "its RIFF form is not WAVE");

  // The RIFF size is not trusted: writers that were cut short leave it 0 or
  // stale. Chunks are read as far as the file goes.
  WaveParse result;
  bool haveFormat = false, haveData = false;
  std::uint64_t offset = 12;
  // The two chunks may come in either order, others are skipped, and the walk ends as soon as both
  // are found.
  while (offset + 8 <= size && !(haveFormat && haveData)) {
    BYTE chunk[8];
    if (!readAt(in, offset, chunk, sizeof chunk)) break;
    const std::uint64_t chunkSize = le32(chunk + 4);
    const std::uint64_t body = offset + 8;
    // Only the first format chunk counts; a repeated one is passed over, as is a repeated data
    // chunk.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      WaveParse format = readFormat(in, body, chunkSize, size, result.layout.format);
      // A bad format chunk ends the parse; no later one is tried.
      if (!format) return format;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      result.layout.dataOffset = body;
      // In a file of 1001 bytes with the body at 44, a claimed 2000 bytes become 957.
      result.layout.dataBytes = std::min(chunkSize, size - body);
      haveData = true;
      if (body + chunkSize > size) break;  // runs to the end of the file
    }
    // Chunks start at even offsets: a chunk of 5 bytes is followed by one pad byte that its size
    // does not count. The sum is 64-bit, so a size near 4 GiB does not wrap.
    offset = body + chunkSize + (chunkSize & 1);
  }
  if (!haveFormat) return fail(WaveFault::NoFormat, "it has no format chunk");
  if (!haveData) return fail(WaveFault::NoData, "it has no data chunk");
  // Done after the loop because the format may follow the data. With 4-byte frames, 957 bytes
  // become 956, dropping the partial frame.
  result.layout.dataBytes -= result.layout.dataBytes % result.layout.blockAlign();
  return result;
}

std::string describeWaveFormat(const std::vector<BYTE>& format) {
  if (format.size() < kWaveFormatExSize) return "no format";
  const WAVEFORMATEX& wave = *reinterpret_cast<const WAVEFORMATEX*>(format.data());
  std::ostringstream text;
  unsigned tag = wave.wFormatTag;
  unsigned bits = wave.wBitsPerSample;
  bool extensible = false;
  DWORD mask = 0;
  // Such a block is 40 bytes long, provided its length matches cbSize as readFormat leaves it.
  if (tag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize >= kExtensibleExtra) {
    const auto& ext = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data());
    extensible = true;
    mask = ext.dwChannelMask;
    GUID sub = ext.SubFormat;
    // With the first field zeroed, the rest shows whether the GUID belongs to the family that
    // carries a format tag there. If not, tag gets a marker that no 16-bit wFormatTag can equal.
    sub.Data1 = 0;
    tag = sub == KSDATAFORMAT_SUBTYPE_WAVEFORMATEX ? ext.SubFormat.Data1 : 0xFFFF0000u;
    // Valid bits are named only when they differ from the container: 24 in 32 gives "24-in-32-bit
    // PCM".
    if (ext.Samples.wValidBitsPerSample && ext.Samples.wValidBitsPerSample != bits)
      text << ext.Samples.wValidBitsPerSample << "-in-";
  }
  if (tag == 0xFFFF0000u)
    text << bits << "-bit audio of an unknown extensible subformat";
  else if (tag == WAVE_FORMAT_EXTENSIBLE)
    text << "extensible format with " << wave.cbSize << " extra bytes (22 needed)";
  else if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT)
    text << bits << "-bit " << tagName(tag);
  else
    text << tagName(tag);
  if (extensible) text << " (extensible, channel mask " << hex4(mask) << ")";
  text << ", " << wave.nChannels << (wave.nChannels == 1 ? " channel, " : " channels, ") << wave.nSamplesPerSec
       << " Hz";
  return text.str();
}

WaveParse WaveReader::open(const std::string& path) {
  _file.close();
  _file.clear();
  // A failed open leaves an empty layout, not that of the file before.
  _layout = {};
  _file.open(path, std::ios::binary);
  if (!_file) return fail(WaveFault::CannotOpen, "it cannot be opened");
  _file.seekg(0, std::ios::end);
  // The position at the end is the file's size, the limit for each chunk.
  const std::streamoff end = _file.tellg();
  // A directory opens on some systems but gives no size.
  if (end < 0) return fail(WaveFault::CannotOpen, "it cannot be read");
  WaveParse result = parseWave(_file, static_cast<std::uint64_t>(end));
  if (result) _layout = result.layout;
  return result;
}

// Needs a successful open, because the frame count is worked out through the format block.
std::int64_t WaveReader::read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) {
  const std::uint64_t total = _layout.frames();
  if (firstFrame >= total || frames == 0) return 0;
  // Subtracting from total cannot wrap after the check above. With 1000 frames in all, asking for
  // 200 from frame 900 gives 100.
  const std::uint64_t count = std::min(frames, total - firstFrame);
  const std::uint32_t align = _layout.blockAlign();
  _file.clear();
  // Each read seeks for itself, so reads may come in any order.
  _file.seekg(static_cast<std::streamoff>(_layout.dataOffset + firstFrame * align));
  _file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count * align));
  const auto got = static_cast<std::uint64_t>(std::max<std::streamsize>(_file.gcount(), 0));
  // A file cut short since it was opened ends early; anything else that
  // stops the read is a failure.
  if (got < count * align && !_file.eof()) return -1;
  // Rounds down to whole frames: 10 bytes of 4-byte frames count as 2, and the last 2 bytes in out
  // are not reported.
  return static_cast<std::int64_t>(got / align);
}

}  // namespace va::host
