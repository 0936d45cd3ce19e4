// RIFF/WAVE files for playback: where the audio lies and what format block
// describes it. The reader checks the container, not whether anything can
// play the format; the renderer decides that when the pins connect.
//
// Thread contract: one thread at a time per WaveReader.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "platform.h"

namespace va::host {

enum class WaveFault {
  None,
  CannotOpen,   // the file is missing or unreadable
  NotRiff,      // no RIFF header
  NotWave,      // RIFF, but not of form type WAVE
  NoFormat,     // no "fmt " chunk
  BadFormat,    // a format chunk no stream can be cut from
  NoData,       // no "data" chunk
};

struct WaveLayout {
  // WAVEFORMATEX followed by its cbSize bytes; always at least 18 bytes, and
  // cbSize never claims more than the file held.
  std::vector<BYTE> format;
  std::uint64_t dataOffset = 0;  // file offset of the first audio byte
  std::uint64_t dataBytes = 0;   // whole frames only

  const WAVEFORMATEX& wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  std::uint32_t blockAlign() const { return wave().nBlockAlign; }
  std::uint32_t sampleRate() const { return wave().nSamplesPerSec; }
  std::uint64_t frames() const { return dataBytes / blockAlign(); }
};

struct WaveParse {
  WaveFault fault = WaveFault::None;
  std::string detail;  // what was wrong, for the user's message
  WaveLayout layout;
  explicit operator bool() const { return fault == WaveFault::None; }
};

// Reads the chunk structure of `size` bytes from `in`. Unknown chunks are
// skipped with their pad byte; a data chunk whose size runs past the end
// (a truncated file, a writer that never came back to fix the size) holds
// what is there; a partial last frame is dropped.
WaveParse parseWave(std::istream& in, std::uint64_t size);

// "16-bit PCM, 2 channels, 44100 Hz" and the like, for messages.
std::string describeWaveFormat(const std::vector<BYTE>& format);

class WaveReader {
 public:
  // An empty result (fault None) on success.
  WaveParse open(const std::string& path);
  const WaveLayout& layout() const { return _layout; }

  // Copies up to `frames` frames from `firstFrame` on; returns the frames
  // copied (0 at the end, fewer when the file has been cut short since it
  // was opened), or -1 when the file cannot be read.
  std::int64_t read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out);

 private:
  std::ifstream _file;
  WaveLayout _layout;
};

}  // namespace va::host
