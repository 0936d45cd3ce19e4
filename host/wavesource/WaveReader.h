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

#include "FrameReader.h"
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

class WaveReader final : public FrameReader {
 public:
  // An empty result (fault None) on success.
  WaveParse open(const std::string& path);
  const WaveLayout& layout() const override { return _layout; }
  std::int64_t read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) override;

 private:
  std::ifstream _file;
  WaveLayout _layout;
};

}  // namespace va::host
