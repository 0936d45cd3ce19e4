/*
 * Turns one planar stereo rendering into the versions to be measured. The engine path interleaves
 * the input, streams it through a new engine and splits the collected output back into two
 * channels; the other functions compute their output frames directly from the input.
 */
#include "MusicStretches.h"

#include <algorithm>
#include <cmath>

namespace zarn_music {

Stretch stretchWith(const zarn_bench::EngineKind& kind, const Stereo& in, double factor) {
  constexpr int kBlock = kRate / 10;
  auto engine = kind.make(2, kRate, factor, kBlock);
  std::vector<float> interleaved(in.frames() * 2), out;
  for (std::size_t t = 0; t < in.frames(); ++t) {
    interleaved[2 * t] = in.left[t];
    interleaved[2 * t + 1] = in.right[t];
  }
  const int frames = static_cast<int>(in.frames());
  for (int at = 0; at < frames; at += kBlock)
    engine->process(interleaved.data() + static_cast<std::size_t>(at) * 2, std::min(kBlock, frames - at), out);
  engine->finish(out);
  Stretch s;
  s.reportedLatency = engine->reportedLatency();
  s.audio.left.resize(out.size() / 2);
  s.audio.right.resize(out.size() / 2);
  for (std::size_t t = 0; t < out.size() / 2; ++t) {
    s.audio.left[t] = out[2 * t];
    s.audio.right[t] = out[2 * t + 1];
  }
  return s;
}

Stereo resampled(const Stereo& in, double factor) {
  Stereo out;
  const auto frames = static_cast<std::size_t>(std::llround(factor * static_cast<double>(in.frames())));
  for (std::size_t t = 0; t < frames; ++t) {
    // Linear interpolation between two input frames: at factor 1.5, output frame 4 falls at 2.67,
    // a third of frame 2 and two thirds of frame 3. Past the last frame it reads silence.
    const double at = static_cast<double>(t) / factor;
    const auto i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    auto read = [&](const std::vector<float>& x) {
      const float a = i < x.size() ? x[i] : 0.0f, b = i + 1 < x.size() ? x[i + 1] : 0.0f;
      return static_cast<float>(a * (1 - frac) + b * frac);
    };
    out.left.push_back(read(in.left));
    out.right.push_back(read(in.right));
  }
  return out;
}

Stereo repeatedBlocks(const Stereo& in, double factor) {
  constexpr std::size_t kBlock = kRate / 25;
  Stereo out;
  const auto frames = static_cast<std::size_t>(std::llround(factor * static_cast<double>(in.frames())));
  for (std::size_t t = 0; t < frames; ++t) {
    const std::size_t block = t / kBlock;
    // The source is rounded down to a whole block of 1920 frames: at factor 2, output blocks 0 to
    // 3 take input blocks 0, 0, 1, 1; at 0.5 they take 0, 2, 4, 6.
    const auto from = static_cast<std::size_t>(static_cast<double>(block) / factor) * kBlock + t % kBlock;
    out.left.push_back(from < in.frames() ? in.left[from] : 0.0f);
    out.right.push_back(from < in.frames() ? in.right[from] : 0.0f);
  }
  return out;
}

Stereo delayed(const Stereo& in, double ms) {
  // 12.5 ms become 600 frames, and the output is longer than the input by that much.
  const auto frames = static_cast<std::size_t>(std::lround(ms * kRate / 1000));
  Stereo out;
  out.left.assign(frames, 0.0f);
  out.right.assign(frames, 0.0f);
  out.left.insert(out.left.end(), in.left.begin(), in.left.end());
  out.right.insert(out.right.end(), in.right.begin(), in.right.end());
  return out;
}

}  // namespace zarn_music
