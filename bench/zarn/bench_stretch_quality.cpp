// Sound of a stretched 1 kHz sine (stereo, 48 kHz, amplitude 0.5) at each
// factor, for ours and the comparison stretchers: frequency error, level
// relative to the input, THD+N (everything but the fitted sine) and the
// output length against factor x input.
#include <cmath>
#include <cstdio>
#include <vector>

#include "SineAnalysis.h"
#include "StretchEngines.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 4800;
constexpr int kInputFrames = 4 * kRate;
constexpr double kAmplitude = 0.5;

}  // namespace

int main() {
  std::vector<float> input(static_cast<std::size_t>(kInputFrames) * kChannels);
  for (int t = 0; t < kInputFrames; ++t)
    for (int c = 0; c < kChannels; ++c)
      input[static_cast<std::size_t>(t) * kChannels + c] =
          static_cast<float>(kAmplitude * std::sin(2 * 3.141592653589793 * 1000.0 * t / kRate));

  std::printf("%-18s %6s %12s %9s %9s %9s\n", "engine", "factor", "freq err Hz", "level dB", "THD+N dB", "length");
  for (double factor : {0.5, 0.8, 1.0, 1.25, 1.5, 2.0}) {
    for (const auto& kind : zarn_bench::engineKinds()) {
      auto engine = kind.make(kChannels, kRate, factor, kBlock);
      std::vector<float> out;
      for (int at = 0; at < kInputFrames; at += kBlock)
        engine->process(input.data() + static_cast<std::size_t>(at) * kChannels, kBlock, out);
      const std::size_t frames = out.size() / kChannels;
      // One second from the middle of the output, clear of start-up and tail.
      const std::size_t start = frames / 2 - kRate / 2;
      std::vector<double> left(kRate);
      for (int i = 0; i < kRate; ++i) left[i] = out[(start + i) * kChannels];
      const zarn_test::SineFit fit = zarn_test::fitSine(left, kRate, 1000.0);
      std::printf("%-18s %6.2f %12.5f %9.2f %9.2f %9.4f\n", kind.name.c_str(), factor, fit.frequency - 1000.0,
                  20 * std::log10(fit.amplitude / kAmplitude), fit.thdPlusNoiseDb(),
                  static_cast<double>(frames) / (factor * kInputFrames));
    }
  }
  return 0;
}
