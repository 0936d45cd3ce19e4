// Speed of the product stretcher as the renderer drives it, on every target
// (the Windows ones, x64 and x86, run under Wine), so that the targets can
// be set side by side on one machine. Stereo 48 kHz float in 100 ms blocks;
// xRT_out is seconds of output per second of wall time on one thread, the
// best of five runs of ten seconds of input each.
//
// `bench_zarn_stretch_speed MODULE FACTOR` makes one run of that variant and
// factor only, for an instruction count under callgrind, which repeats
// exactly where wall time does not:
//   valgrind --tool=callgrind bench_zarn_stretch_speed ValoIPP 1.5
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioSamples.h"
#include "ModuleLocation.h"
#include "TimeStretchHQ.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 4800;
constexpr int kSeconds = 10;
constexpr int kRuns = 5;

// Ten seconds of a few partials, different per channel.
std::vector<float> testSignal() {
  std::vector<float> v(static_cast<std::size_t>(kRate) * kSeconds * kChannels);
  for (std::size_t t = 0; t < v.size() / kChannels; ++t)
    for (int c = 0; c < kChannels; ++c) {
      double x = 0;
      for (int h = 1; h <= 5; ++h)
        x += 0.1 / h * std::sin(2 * 3.141592653589793 * (220.0 + 110 * c) * h * static_cast<double>(t) / kRate);
      v[t * kChannels + c] = static_cast<float>(x);
    }
  return v;
}

// Seconds of wall time for one stretch of the signal, and the frames it gave.
double timeOneRun(const std::string& module, double factor, const std::vector<float>& signal, long long& frames) {
  std::unique_ptr<TAudioTransform> stretcher(
      CreateTimeStretchHQ(kChannels, kRate, factor, zarn_test::modulePath(module).c_str()));
  if (!stretcher) return -1.0;
  TAudioSamples in(kChannels, 0), out(kChannels, 0);
  std::vector<float> played(static_cast<std::size_t>(kBlock) * 3 * kChannels);
  frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at + kBlock <= signal.size() / kChannels; at += kBlock) {
    in.AppendInterleaved(kBlock, signal.data() + at * kChannels, STFloat32);
    stretcher->Process(in, out);
    const int got = out.GetNumOfFrames();
    played.resize(static_cast<std::size_t>(got) * kChannels);
    out.ExtractInterleaved(played.data(), STFloat32, got);
    frames += got;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<float> signal = testSignal();
  const char* target = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  std::vector<std::string> modules = zarn_test::valoIppVariants();
  std::vector<double> factors = {0.5, 1.5, 2.0};
  int runs = kRuns;
  if (argc == 3) {
    modules = {argv[1]};
    factors = {std::atof(argv[2])};
    runs = 1;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [MODULE FACTOR]\n", argv[0]);
    return 2;
  }
  for (const std::string& module : modules)
    for (double factor : factors) {
      double best = 1e9;
      long long frames = 0;
      for (int run = 0; run < runs; ++run) {
        const double seconds = timeOneRun(module, factor, signal, frames);
        if (seconds < 0) {
          std::printf("stretch_speed: no stretcher over %s\n", module.c_str());
          return 1;
        }
        best = std::min(best, seconds);
      }
      std::printf("stretch_speed/%s/%s/factor:%.2f  %8.2f ms per %d s in   xRT_out=%.1f\n", target, module.c_str(),
                  factor, best * 1000, kSeconds, static_cast<double>(frames) / kRate / best);
    }
  return 0;
}
