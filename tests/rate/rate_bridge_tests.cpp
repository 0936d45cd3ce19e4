// The rate change bridge inside the renderer: when a stretcher is built, where
// the signal-processing module is looked for, what each sample yields and how
// the stretcher's delay is kept.
#include <gtest/gtest.h>

#include <cmath>

#include "BufferSample.h"
#include "HresultText.h"
#include "RateFixture.h"
#include "va_module_paths.h"

namespace va::test {
namespace {

constexpr const char* kTrying = "Trying to load ValoIPP from: ";

using RateBridge = RateFixture;

std::string besidePath(const std::string& folder) { return folder + va::platform::signalModuleName(); }
std::string libraryPath(const std::string& folder) {
  return folder + va::platform::libraryFolderBesideModule() + va::platform::signalModuleName();
}

TEST_F(RateBridge, RateOneBuildsNothingAndHandsBackTheSamplesOwnBytes) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.0)));
  EXPECT_FALSE(probe->stretcherRuns());
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = -1;
  EXPECT_EQ(own, probe->stretch(&sample, length));
  EXPECT_EQ(4800 * 4, length);
  EXPECT_EQ(0, probe->delay());
  EXPECT_EQ(0u, countLines(log(), kTrying));
  EXPECT_EQ(0u, countLines(log(), "stretch"));
}

TEST_F(RateBridge, RatesWithinTheWindowBuildAStretcherBesideTheModule) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  for (double rate : {0.5, 0.75, 1.5, 2.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_TRUE(probe->stretcherRuns()) << rate;
  }
  const std::string text = log();
  EXPECT_EQ(4u, countLines(text, kTrying));
  EXPECT_EQ(4u, countLines(text, kTrying + besidePath(layout->moduleFolder()))) << text;
}

TEST_F(RateBridge, RatesOutsideTheWindowBuildNothing) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  for (double rate : {0.49, 2.01, 0.0, -1.0, 1.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_FALSE(probe->stretcherRuns()) << rate;
  }
  EXPECT_EQ(1u, countLines(log(), kTrying));
}

// Output over a long input is the input stretched by 1 / rate, short by at
// most what the stretcher still holds.
TEST_F(RateBridge, OutputLengthFollowsTheRate) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  constexpr std::size_t kFrames = 4800;  // 100 ms per sample
  constexpr int kSamples = 30;
  for (double rate : {0.5, 1.5, 2.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    long long outFrames = 0;
    for (int i = 0; i < kSamples; ++i) {
      BufferSample sample(toneBytes(1000, 48000, 2, kFrames));
      LONG length = 0;
      probe->stretch(&sample, length);
      outFrames += length / 4;
    }
    const double expected = kSamples * kFrames / rate;
    std::printf("[ measured ] rate %.2f: %lld output frames for %.0f expected\n", rate, outFrames, expected);
    EXPECT_LE(static_cast<double>(outFrames), expected + 1) << rate;
    EXPECT_GE(static_cast<double>(outFrames), expected - 4096 / rate) << rate;
  }
}

// 0.75 at 48 kHz stereo 16-bit: 19 200 bytes are 100 ms of input and 133.3 ms
// of output.
TEST_F(RateBridge, DelayGrowsByTheInputAndFallsByTheOutputTruncated) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.75)));
  const std::vector<BYTE> tone = toneBytes(1000, 48000, 2, 4800 * 20);
  REFERENCE_TIME expected = 0;
  bool sawOutput = false;
  for (int i = 0; i < 20; ++i) {
    BufferSample sample(std::vector<BYTE>(tone.begin() + i * 19200, tone.begin() + (i + 1) * 19200));
    LONG length = 0;
    const BYTE* out = probe->stretch(&sample, length);
    expected += 1333333;
    if (length > 0) {
      sawOutput = true;
      EXPECT_NE(nullptr, out);
      expected += (static_cast<long long>(length) * -10000000LL) / 192000;
    } else {
      EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(expected, probe->delay()) << "sample " << i;
  }
  EXPECT_TRUE(sawOutput);
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("stretch1: 0 19200\nstretch2: 1333333\n")) << text;
  EXPECT_EQ(20u, countLines(text, "stretch: outsamples="));
}

TEST_F(RateBridge, ModuleOnlyInTheLibraryFolderIsFoundOnTheSecondTry) {
  USE_LAYOUT(SignalModulePlace::LibraryDir);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_TRUE(probe->stretcherRuns());
  const std::string text = log();
  const std::string expected = std::string(kTrying) + besidePath(layout->moduleFolder()) + "\n" + kTrying +
                               libraryPath(layout->moduleFolder()) + "\n";
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

TEST_F(RateBridge, MissingModuleGivesBothLinesAndUnstretchedAudio) {
  USE_LAYOUT(SignalModulePlace::Nowhere);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_FALSE(probe->stretcherRuns());
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = 0;
  EXPECT_EQ(own, probe->stretch(&sample, length));
  EXPECT_EQ(19200, length);
  const std::string text = log();
  EXPECT_EQ(2u, countLines(text, kTrying));
  const std::string expected = std::string(kTrying) + besidePath(layout->moduleFolder()) + "\n" + kTrying +
                               libraryPath(layout->moduleFolder()) + "\n";
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

// The engine is linked into this program: without the module loaded under
// its own name nothing is looked for.
TEST_F(RateBridge, WithoutTheModuleLoadedNothingIsLookedFor) {
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_FALSE(probe->stretcherRuns());
  EXPECT_EQ(0u, countLines(log(), kTrying));
}

TEST_F(RateBridge, FormatWithoutASampleTypePassesUnchanged) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  WaveType ac3 = waveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF);
  WaveType plain20 = waveType(WAVE_FORMAT_PCM, 2, 48000, 20);
  plain20.wave().nBlockAlign = 6;
  for (WaveType* type : {&ac3, &plain20}) {
    probe->initStretch(*type->get());
    BufferSample sample(std::vector<BYTE>(6144, 0x5A));
    BYTE* own = nullptr;
    sample.GetPointer(&own);
    LONG length = 0;
    EXPECT_EQ(own, probe->stretch(&sample, length, type->get()));
    EXPECT_EQ(6144, length);
  }
  EXPECT_EQ(0u, countLines(log(), "stretch1: "));
}

TEST_F(RateBridge, InBandFormatChangeIsStretchedInTheNewFormat) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_EQ(2, probe->stretcherChannels());
  WaveType ext20 = waveType(WAVE_FORMAT_EXTENSIBLE, 1, 48000, 24, KSDATAFORMAT_SUBTYPE_PCM);
  ext20.extensible().Samples.wValidBitsPerSample = 20;
  probe->initStretch(*ext20.get());
  EXPECT_EQ(1, probe->stretcherChannels());
  long long outBytes = 0;
  for (int i = 0; i < 10; ++i) {
    BufferSample sample(std::vector<BYTE>(14400, 0));  // 100 ms
    LONG length = 0;
    probe->stretch(&sample, length, ext20.get());
    outBytes += length;
  }
  EXPECT_GT(outBytes, 0);
  EXPECT_EQ(0, outBytes % 3);
  EXPECT_EQ(10u, countLines(log(), "stretch1: "));
}

TEST_F(RateBridge, ExceptionFromProcessIsLoggedAndTheSampleGoesUnstretched) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(2.0)));
  // An output container of another channel count is refused by Process.
  auto other = std::make_unique<TAudioSamples>(1, 0);
  probe->swapOutput(other);
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = 0;
  EXPECT_EQ(own, probe->stretch(&sample, length));
  EXPECT_EQ(19200, length);
  EXPECT_EQ(500000, probe->delay()) << "the delay keeps the sample's increment";
  const std::string text = log();
  EXPECT_EQ(1u, countLines(text, "exception: assertion failed (")) << text;
  EXPECT_EQ(0u, countLines(text, "stretch: outsamples="));

  // The stretcher stays and serves the next sample.
  probe->swapOutput(other);
  EXPECT_TRUE(probe->stretcherRuns());
  long long outBytes = 0;
  for (int i = 0; i < 5; ++i) {
    BufferSample next(toneBytes(1000, 48000, 2, 4800));
    length = 0;
    probe->stretch(&next, length);
    outBytes += length;
  }
  EXPECT_GT(outBytes, 0);
  EXPECT_EQ(5u, countLines(log(), "stretch: outsamples="));
}

// Run rebuilds the stretcher only when it does not fit the rate and the
// connection format: one that fits keeps the audio it holds.
TEST_F(RateBridge, RunKeepsAStretcherThatFitsAndRebuildsOneThatDoesNot) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  LONG length = 0;
  probe->stretch(&sample, length);
  const REFERENCE_TIME held = probe->delay();
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(1u, countLines(log(), kTrying));
  EXPECT_EQ(held, probe->delay());
  EXPECT_TRUE(probe->stretcherRuns());

  // A new format by reconnection is only taken up by the next Run.
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  WaveType mono = waveType(WAVE_FORMAT_PCM, 1, 48000, 16);
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, mono.get())));
  EXPECT_EQ(2, probe->stretcherChannels());
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(2u, countLines(log(), kTrying));
  EXPECT_EQ(1, probe->stretcherChannels());
  EXPECT_EQ(0, probe->delay());
}

TEST_F(RateBridge, EmptySampleYieldsNothing) {
  USE_LAYOUT(SignalModulePlace::Beside);
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  BufferSample sample({});
  LONG length = 5;
  EXPECT_EQ(nullptr, probe->stretch(&sample, length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, probe->delay());
}

}  // namespace
}  // namespace va::test
