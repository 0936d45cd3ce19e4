// Container conversion throughput, stereo blocks of 4800 frames, for every
// sample format in both directions. items_per_second counts samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "AudioSamples.h"

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 4800;

// Gives the last part of the benchmark names, so changing a string changes what a benchmark filter
// has to match.
const char* nameOf(SampleType type) {
  switch (type) {
    case STInt16: return "int16";
    case STUInt8: return "uint8";
    case STInt20: return "int20";
    case STInt24: return "int24";
    case STInt32: return "int32";
    case STFloat32: return "float32";
    case STFloat64: return "float64";
    default: return "type0";
  }
}

void append(benchmark::State& state, SampleType type) {
  // Eight bytes a sample fits the widest format, float64, so one size, 76,800 bytes, serves every
  // type.
  std::vector<std::uint8_t> interleaved(static_cast<std::size_t>(kFrames) * kChannels * 8, 0x11);
  TAudioSamples samples(kChannels, kFrames);
  for (auto _ : state) {
    samples.SetNumOfFrames(0);  // storage stays: no allocation after the first block
    samples.AppendInterleaved(kFrames, interleaved.data(), type);
    benchmark::DoNotOptimize(samples.GetChannelPtr(0));
  }
  // Each pass counts 9600 samples, both channels included, so formats of different widths compare
  // per sample and not per byte.
  state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

void extract(benchmark::State& state, SampleType type) {
  std::vector<std::uint8_t> interleaved(static_cast<std::size_t>(kFrames) * kChannels * 8);
  TAudioSamples samples(kChannels, kFrames);
  // A ramp repeating every 200 frames from -0.9 up to 0.891, so the values stay inside full scale
  // for the integer formats.
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < kFrames; ++i) samples.GetChannelPtr(c)[i] = 0.9f * ((i % 200) / 100.0f - 1.0f);
  for (auto _ : state) {
    samples.SetNumOfFrames(kFrames);  // the values stay in the kept storage
    benchmark::DoNotOptimize(samples.ExtractInterleaved(interleaved.data(), type, kFrames));
    // Makes the compiler assume that memory is read here, so the stores into the buffer are not
    // dropped as dead.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

}  // namespace

int main(int argc, char** argv) {
  for (SampleType type : {STInt16, STUInt8, STInt20, STInt24, STInt32, STFloat32, STFloat64}) {
    benchmark::RegisterBenchmark((std::string("append/") + nameOf(type)).c_str(), append, type);
    benchmark::RegisterBenchmark((std::string("extract/") + nameOf(type)).c_str(), extract, type);
  }
  // Initialize takes the library's own flags out of argv; whatever is left over is then reported
  // as an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
