/*
 * Measures how much processor time an engine needs for a set of excerpts. The planar renderings
 * are interleaved once beforehand, then each run builds a new engine per excerpt, feeds it block
 * by block and finishes it, and the whole pass counts as one time.
 */
#include "MusicSpeed.h"

#include <time.h>

#include <algorithm>

namespace zarn_music {
namespace {

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

std::vector<std::vector<float>> interleavedExcerpts(const std::vector<Stereo>& originals) {
  std::vector<std::vector<float>> excerpts;
  for (const Stereo& s : originals) {
    std::vector<float> v(s.frames() * 2);
    for (std::size_t t = 0; t < s.frames(); ++t) {
      v[2 * t] = s.left[t];
      v[2 * t + 1] = s.right[t];
    }
    excerpts.push_back(std::move(v));
  }
  return excerpts;
}

double bestStretchSeconds(const zarn_bench::EngineKind& kind, const std::vector<std::vector<float>>& excerpts,
                          double factor, int runs, double budgetSeconds) {
  constexpr int kBlock = kRate / 10;
  std::size_t longest = 0;
  for (const auto& e : excerpts) longest = std::max(longest, e.size());
  // Room for the longest stretch, so that growing it is not timed.
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(longest) * factor) + 16 * kRate);
  double best = 1e30, spent = 0;
  // The first run happens whatever the budget, and the budget is checked only between runs, so the
  // last one may overshoot it. If `runs` is 0 the result stays 1e30.
  for (int run = 0; run < runs && (run == 0 || spent < budgetSeconds); ++run) {
    const double start = threadSeconds();
    for (const auto& e : excerpts) {
      out.clear();
      auto engine = kind.make(2, kRate, factor, kBlock);
      const int frames = static_cast<int>(e.size() / 2);
      // A block is 4800 frames; 10000 frames go in as 4800, 4800 and 400.
      for (int at = 0; at < frames; at += kBlock)
        engine->process(e.data() + static_cast<std::size_t>(at) * 2, std::min(kBlock, frames - at), out);
      engine->finish(out);
    }
    const double seconds = threadSeconds() - start;
    best = std::min(best, seconds);
    spent += seconds;
  }
  return best;
}

}  // namespace zarn_music
