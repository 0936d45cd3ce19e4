// Stretching speed on stereo 48 kHz audio, ours beside SoundTouch and Rubber
// Band. xRT_out: seconds of output per CPU second (one thread, so per core);
// xRT_in: the same for the input consumed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "AudioSamples.h"
#include "ModuleLocation.h"
#include "StretchEngines.h"
#include "TimeStretchHQ.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 4800;  // 100 ms, a typical decoder sample

// One second of a few partials over quiet noise, different per channel.
const std::vector<float>& testSignal() {
  static const std::vector<float> signal = [] {
    std::vector<float> v(static_cast<std::size_t>(kRate) * kChannels);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    for (int t = 0; t < kRate; ++t)
      for (int c = 0; c < kChannels; ++c) {
        double x = 0;
        for (int h = 1; h <= 5; ++h) x += 0.1 / h * std::sin(2 * 3.141592653589793 * (220.0 + 110 * c) * h * t / kRate);
        v[static_cast<std::size_t>(t) * kChannels + c] = static_cast<float>(x) + noise(generator);
      }
    return v;
  }();
  return signal;
}

void stretch(benchmark::State& state, const zarn_bench::EngineKind* kind, double factor) {
  const std::vector<float>& signal = testSignal();
  auto engine = kind->make(kChannels, kRate, factor, kBlock);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(3 * kRate) * kChannels);
  double inFrames = 0, outFrames = 0;
  for (auto _ : state) {
    out.clear();
    for (int at = 0; at < kRate; at += kBlock)
      engine->process(signal.data() + static_cast<std::size_t>(at) * kChannels, kBlock, out);
    benchmark::DoNotOptimize(out.data());
    inFrames += kRate;
    outFrames += static_cast<double>(out.size()) / kChannels;
  }
  state.counters["xRT_out"] = benchmark::Counter(outFrames / kRate, benchmark::Counter::kIsRate);
  state.counters["xRT_in"] = benchmark::Counter(inFrames / kRate, benchmark::Counter::kIsRate);
}

// The cost of a factor change on a running stretcher: the product
// stretcher in 100 ms blocks, with the factor set anew before every block
// (1.25 and 1.3333 in turn), beside the same blocks at a fixed factor.
// Time per block is the figure; a change should add nothing measurable.
void factorChanges(benchmark::State& state, bool change) {
  const std::vector<float>& signal = testSignal();
  TTimeStretchHQ stretcher(kChannels, kRate, 1.25, zarn_test::modulePath("ValoIPP").c_str());
  TAudioSamples in(kChannels, 0), out(kChannels, 0);
  std::vector<float> played(static_cast<std::size_t>(3 * kBlock) * kChannels);
  long long blocks = 0;
  for (auto _ : state) {
    for (int at = 0; at < kRate; at += kBlock) {
      if (change) stretcher.SetFactor(blocks % 2 ? 1.25 : 1.3333);
      in.AppendInterleaved(kBlock, signal.data() + static_cast<std::size_t>(at) * kChannels, STFloat32);
      stretcher.Process(in, out);
      played.resize(static_cast<std::size_t>(out.GetNumOfFrames()) * kChannels);
      out.ExtractInterleaved(played.data(), STFloat32, out.GetNumOfFrames());
      benchmark::DoNotOptimize(played.data());
      ++blocks;
    }
  }
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(blocks) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("factor_change/zarn/fixed", factorChanges, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("factor_change/zarn/every_block", factorChanges, true)->Unit(benchmark::kMillisecond);
  for (const auto& kind : zarn_bench::engineKinds())
    for (double factor : {0.5, 0.8, 1.25, 1.5, 2.0}) {
      char name[96];
      std::snprintf(name, sizeof name, "stretch/%s/factor:%.2f", kind.name.c_str(), factor);
      benchmark::RegisterBenchmark(name, stretch, &kind, factor)->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
