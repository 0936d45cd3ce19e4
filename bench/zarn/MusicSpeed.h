// How long each stretcher takes on the music, as a renderer drives it
// (100 ms blocks of stereo 48 kHz, then the end of input): processor time of
// the calling thread, so that another process on the machine costs little
// beyond what it takes from the caches.
#pragma once

#include <vector>

#include "MusicRender.h"
#include "StretchEngines.h"

namespace zarn_music {

// The excerpts interleaved once, so that only the engines' own work is timed.
std::vector<std::vector<float>> interleavedExcerpts(const std::vector<Stereo>& originals);

// Seconds of thread processor time for one engine to stretch every excerpt
// by `factor`, construction included: the best of up to `runs` runs, fewer
// once `budgetSeconds` have been spent (at least one run).
double bestStretchSeconds(const zarn_bench::EngineKind& kind, const std::vector<std::vector<float>>& excerpts,
                          double factor, int runs, double budgetSeconds);

}  // namespace zarn_music
