// Stretches of a rendering: by each engine as a renderer drives it (100 ms
// blocks, then the end of input), two trivially bad ones that the measures
// must find worse than every engine, and a plain delay.
#pragma once

#include "MusicRender.h"
#include "StretchEngines.h"

namespace zarn_music {

struct Stretch {
  Stereo audio;
  int reportedLatency = -1;  // output frames, where the engine reports one
};

Stretch stretchWith(const zarn_bench::EngineKind& kind, const Stereo& in, double factor);

// Read at 1 / factor the speed: the right length, the pitch moved.
Stereo resampled(const Stereo& in, double factor);
// 40 ms blocks of the input, repeated or left out to fill the length, butted
// together without a fade.
Stereo repeatedBlocks(const Stereo& in, double factor);
// The input `ms` later, silence before it: a lag the measures must find.
Stereo delayed(const Stereo& in, double ms);

}  // namespace zarn_music
