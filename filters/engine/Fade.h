// Gain ramps on interleaved audio in the ring's own format: the few
// milliseconds over which sound starts and stops, so that no start or stop
// cuts a wave. A raised cosine: its steepest slope is pi / 2 of full scale
// over the ramp, and it meets the unfaded audio without a corner.
//
// Formats without a sample type (S/PDIF-wrapped AC-3, unusual layouts) are
// never touched: a ramp would corrupt them.
//
// Thread contract: none; the caller owns the bytes.
#pragma once

#include <cstddef>

#include "platform.h"

#include "AudioSamples.h"

class Fade {
 public:
  // How long a ramp lasts.
  static constexpr DWORD kRampMs = 5;

  // No ramp: a format that cannot be faded.
  Fade() = default;
  // For the ring's format block; no ramp for a block without a sample type.
  Fade(const BYTE* format, ULONG length);

  bool fades() const { return _type != STUninitialized; }
  // Frames a ramp lasts, and bytes of one frame.
  std::size_t rampFrames() const { return _rampFrames; }
  std::size_t blockAlign() const { return _blockAlign; }
  std::size_t rampBytes() const { return _rampFrames * _blockAlign; }

  // Applies frames [from, from + frames) of the fade-in (0 to full) to the
  // whole frames at `data`; frames past the ramp stay as they are.
  void rampIn(BYTE* data, std::size_t frames, std::size_t from = 0) const;
  // Frames [from, from + frames) of the fade-out (full to 0); frames past
  // the ramp become silence.
  void rampOut(BYTE* data, std::size_t frames, std::size_t from = 0) const;
  // Silence in the format.
  void silence(BYTE* data, std::size_t bytes) const;

 private:
  // Gain of ramp frame k of the fade-in.
  double rampGain(std::size_t k) const;
  void scale(BYTE* frame, double gain) const;

  SampleType _type = STUninitialized;
  std::size_t _channels = 0;
  std::size_t _blockAlign = 0;
  std::size_t _rampFrames = 0;
};
