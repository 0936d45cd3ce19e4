// zarn's stretcher over every interleaved sample type, 1 to 32 channels,
// blocks of 0 to 6000 frames and factors 0.5 to 2.0, changed between
// blocks: the conversions in and out, Process with whatever sample values
// the input holds, and Flush bringing out what the time line says.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzRenderer.h"
#include "ProgramPaths.h"
#include "SampleConversions.h"
#include "TimeStretchHQ.h"

namespace {

std::string modulePath;

// A block of `bytes` made of the input's pattern over and over; a pattern
// of a few bytes already gives DC, square waves, NaN or full-scale codes.
std::vector<BYTE> block(FuzzedDataProvider& in, std::size_t bytes) {
  std::vector<BYTE> pattern = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(1, 64));
  if (pattern.empty()) pattern.push_back(0);
  std::vector<BYTE> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = pattern[i % pattern.size()];
  return out;
}

void requireFinite(TAudioSamples& samples, int firstFrame) {
  for (int c = 0; c < samples.GetNumOfChannels(); ++c) {
    const float* channel = samples.GetChannelPtr(c);
    for (int i = firstFrame; i < samples.GetNumOfFrames(); ++i) {
      if (!std::isfinite(channel[i])) {
        std::fprintf(stderr, "fuzz: the stretcher put out %f at frame %d of channel %d\n", channel[i], i, c);
        __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  modulePath = va::test::programDirectory() + "/../lib/libValoIPP.so";
  va::fuzz::keepSignalModuleLoaded();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto type = static_cast<SampleType>(in.ConsumeIntegralInRange<int>(0, 7));
  const int channels = in.ConsumeIntegralInRange<int>(1, NMAX_CHANNELS);
  const double factor = 0.5 + 1.5 * in.ConsumeProbability<double>();
  const int sampleRate = in.ConsumeIntegralInRange<int>(1, 192000);

  std::unique_ptr<TAudioTransform> stretcher = CreateTimeStretchHQ(channels, sampleRate, factor, modulePath.c_str());
  if (!stretcher) {
    std::fprintf(stderr, "fuzz: no stretcher for %d channels from %s\n", channels, modulePath.c_str());
    __builtin_trap();
  }
  TAudioSamples input(channels, 0);
  TAudioSamples output(channels, 0);
  const auto bytes = static_cast<unsigned>(zarn::detail::elementBytes(type));
  std::vector<BYTE> interleaved;
  long long given = 0, made = 0;

  for (int blocks = 0; blocks < 4 && in.remaining_bytes() > 0; ++blocks) {
    const int frames = in.ConsumeIntegralInRange<int>(0, 6000);
    const std::vector<BYTE> audio = block(in, static_cast<std::size_t>(frames) * channels * bytes);
    input.AppendInterleaved(frames, audio.data(), type);
    const int before = output.GetNumOfFrames();
    const int appended = stretcher->Process(input, output);
    if (appended < 0 || appended != output.GetNumOfFrames() - before || input.GetNumOfFrames() != 0) __builtin_trap();
    requireFinite(output, before);
    given += frames;
    made += appended;
    if (in.ConsumeBool()) stretcher->SetFactor(0.5 + 1.5 * in.ConsumeProbability<double>());

    // Some of the output back into the sample type, as the renderer takes it.
    const int take = in.ConsumeIntegralInRange<int>(0, output.GetNumOfFrames());
    interleaved.resize(static_cast<std::size_t>(take) * channels * bytes);
    if (output.ExtractInterleaved(interleaved.data(), type, take) != take) __builtin_trap();
  }
  if (in.ConsumeBool()) {
    const int before = output.GetNumOfFrames();
    const std::int64_t end = given > 0 ? stretcher->GetOutputFrameOf(given) : 0;
    made += stretcher->Flush(output);
    requireFinite(output, before);
    if (made != end) {
      std::fprintf(stderr, "fuzz: %lld frames out after Flush, the time line says %lld\n", made,
                   static_cast<long long>(end));
      __builtin_trap();
    }
  }
  return 0;
}
