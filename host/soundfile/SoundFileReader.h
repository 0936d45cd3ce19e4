// A sound file decoded by libsndfile, handed out as whole frames of the
// sample format the file holds: 16-bit PCM for integer formats of up to 16
// bits, 24- and 32-bit PCM as stored, and 32-bit IEEE float for float files
// and every lossy codec.
//
// Thread contract: one thread at a time per reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FrameReader.h"

struct sf_private_tag;

namespace va::host {

enum class SoundSample { Pcm16, Pcm24, Pcm32, Float32 };

// What the file's format identifies itself as, and how the reader hands
// it out.
struct SoundFileInfo {
  std::string container;  // "FLAC", "OGG (Xiph Foundation)", ...
  std::string codec;      // "Vorbis", "Signed 16 bit PCM", ...
  SoundSample sample = SoundSample::Pcm16;
};

class SoundFileReader final : public FrameReader {
 public:
  SoundFileReader();
  ~SoundFileReader() override;

  // An empty string, or why the file cannot be played, in words for a user.
  std::string open(const std::string& path);
  const SoundFileInfo& info() const { return _info; }

  const WaveLayout& layout() const override { return _layout; }
  std::int64_t read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) override;

 private:
  struct Closer {
    void operator()(sf_private_tag* file) const;
  };
  std::unique_ptr<sf_private_tag, Closer> _file;
  SoundFileInfo _info;
  WaveLayout _layout;
  // Decodes up to `frame` from far enough before it to prime the decoder.
  bool seekTo(std::uint64_t frame);

  std::uint64_t _position = 0;      // the decoder's next frame
  std::uint64_t _seekPreroll = 0;   // frames decoded before a seek's target
  std::vector<std::int32_t> _wide;  // 24-bit frames before they are packed
};

// The wave format block the reader hands out for `channels` channels of
// `sample` at `rate`: WAVEFORMATEX up to two channels, WAVEFORMATEXTENSIBLE
// with the usual speaker mask beyond.
std::vector<BYTE> soundFormatBlock(SoundSample sample, unsigned channels, unsigned rate);

}  // namespace va::host
