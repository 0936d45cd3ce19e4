// What the source filter's pin streams from: a format block that describes
// whole frames, and those frames read by index. The RIFF/WAVE reader hands
// out the file's own bytes; a decoder hands out what it decodes.
//
// Thread contract: one thread at a time per reader (the pin's streaming
// thread, or the filter's caller while the pin is stopped).
#pragma once

#include <cstdint>
#include <vector>

#include "platform.h"

namespace va::host {

struct WaveLayout {
  // WAVEFORMATEX followed by its cbSize bytes; always at least 18 bytes, and
  // cbSize never claims more than the file held.
  std::vector<BYTE> format;
  std::uint64_t dataOffset = 0;  // file offset of the first audio byte (RIFF/WAVE only)
  std::uint64_t dataBytes = 0;   // whole frames only

  const WAVEFORMATEX& wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  std::uint32_t blockAlign() const { return wave().nBlockAlign; }
  std::uint32_t sampleRate() const { return wave().nSamplesPerSec; }
  std::uint64_t frames() const { return dataBytes / blockAlign(); }
};

class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual const WaveLayout& layout() const = 0;
  // True when the frames may end before the layout's length: a decoder
  // that learns the real length only at the end (MP3), or that plays a
  // damaged file as far as it decodes. An early end is then the end of the
  // stream, not a file cut short.
  virtual bool mayEndEarly() const { return false; }
  // Copies up to `frames` frames from `firstFrame` on; returns the frames
  // copied (0 at the end, fewer when the file has been cut short since it
  // was opened), or -1 when the file cannot be read.
  virtual std::int64_t read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) = 0;
};

}  // namespace va::host
