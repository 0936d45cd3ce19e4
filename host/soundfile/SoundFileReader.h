// A sound file decoded by libsndfile, handed out as whole frames of the
// sample format the file holds: 16-bit PCM for integer formats of up to 16
// bits, 24- and 32-bit PCM as stored, and 32-bit IEEE float for float files
// and every lossy codec.
//
// Decoding goes on past what a damaged file cannot give: frames the decoder
// loses are skipped (handed out as silence, so positions keep their time),
// and the damage is noted in the reader's DecodeDamage. Where libsndfile only
// estimates the length (MP3), an early end of decoding is the real end.
//
// Thread contract: one thread at a time per reader; its DecodeDamage may be
// read from any thread.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FrameReader.h"

struct sf_private_tag;
struct SF_INFO;

namespace va::host {

enum class SoundSample { Pcm16, Pcm24, Pcm32, Float32 };

// What the file's format identifies itself as, and how the reader hands
// it out.
struct SoundFileInfo {
  std::string container;  // "FLAC", "OGG (Xiph Foundation)", ...
  std::string codec;      // "Vorbis", "Signed 16 bit PCM", ...
  SoundSample sample = SoundSample::Pcm16;
};

// Where a file first failed to decode, for a warning; shared between the
// reader (its streaming thread) and whoever reports it.
class DecodeDamage {
 public:
  void note(std::uint64_t frame) {
    std::uint64_t none = kNone;
    _first.compare_exchange_strong(none, frame);
  }
  std::optional<std::uint64_t> firstFrame() const {
    const std::uint64_t frame = _first.load();
    return frame == kNone ? std::nullopt : std::optional<std::uint64_t>(frame);
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t(0);
  std::atomic<std::uint64_t> _first{kNone};
};

class SoundFileReader final : public FrameReader {
 public:
  SoundFileReader();
  ~SoundFileReader() override;

  // An empty string, or why the file cannot be played, in words for a user.
  std::string open(const std::string& path);
  const SoundFileInfo& info() const { return _info; }
  std::shared_ptr<const DecodeDamage> damage() const { return _damage; }

  const WaveLayout& layout() const override { return _layout; }
  bool mayEndEarly() const override { return true; }
  std::int64_t read(std::uint64_t firstFrame, std::uint64_t frames, BYTE* out) override;

 private:
  struct Closer {
    void operator()(sf_private_tag* file) const;
  };
  // Opens the file (anew) with libsndfile: empty, or why it cannot.
  std::string openFile(SF_INFO& info);
  // Decodes up to `frame` from far enough before it to prime the decoder.
  bool seekTo(std::uint64_t frame);
  // Decodes `count` frames at the decoder's position into `out`; the frames
  // decoded, and in `failed` whether the decoder reported an error.
  std::uint64_t decode(std::uint64_t count, BYTE* out, bool& failed);
  // After the decoder got stuck at `frame`: a fresh decoder at the first
  // later frame it can seek to, the frames before it a gap of silence.
  // False when nothing after `frame` decodes.
  bool resumeAfter(std::uint64_t frame);
  // Decoding ended at `frame`: the real end of the file.
  void endAt(std::uint64_t frame);

  std::string _path;
  std::unique_ptr<sf_private_tag, Closer> _file;
  SoundFileInfo _info;
  WaveLayout _layout;
  std::shared_ptr<DecodeDamage> _damage = std::make_shared<DecodeDamage>();
  bool _lengthIsEstimate = false;  // libsndfile guesses the length (MP3)

  // Frames before _position have been handed out; the decoder's next frame
  // is _decoderAt, past a gap of silence when it had to skip damage.
  std::uint64_t _position = 0;
  std::uint64_t _decoderAt = 0;
  std::uint64_t _end = 0;           // the layout's length, or the real end once found
  std::uint64_t _seekPreroll = 0;   // frames decoded before a seek's target
  std::vector<std::int32_t> _wide;  // 24-bit frames before they are packed
};

// The wave format block the reader hands out for `channels` channels of
// `sample` at `rate`: WAVEFORMATEX up to two channels, WAVEFORMATEXTENSIBLE
// with the usual speaker mask beyond.
std::vector<BYTE> soundFormatBlock(SoundSample sample, unsigned channels, unsigned rate);

}  // namespace va::host
