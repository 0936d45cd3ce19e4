// The rate change bridge: when a stretcher is built, where the
// signal-processing module is looked for, what each sample yields and how the
// stretcher's delay is kept; and the renderer's Run, which keeps a stretcher
// that fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "BufferSample.h"
#include "EngineSoundDevice.h"
#include "HresultText.h"
#include "RateFixture.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "VaAudioRender.h"
#include "config.h"
#include "va_module_paths.h"

namespace va::test {
namespace {

// One such line is logged for each path tried, so counting them counts the attempts, and counting
// them with a path appended tells where the module was looked for.
constexpr const char* kTrying = "Trying to load ValoIPP from: ";

using RateBridge = RateFixture;


// The length starts at -1, so the 19200 expected below (4800 frames of 4 bytes) shows that it is
// set even when the sample is handed back as it is.
TEST_F(RateBridge, RateOneBuildsNothingAndHandsBackTheSamplesOwnBytes) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.0)));
  EXPECT_FALSE(bridge->stretcherRuns());
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = -1;
  EXPECT_EQ(own, stretch(&sample, length));
  EXPECT_EQ(4800 * 4, length);
  EXPECT_EQ(0, bridge->stretchDelay());
  EXPECT_EQ(0u, countLines(log(), kTrying));
  EXPECT_EQ(0u, countLines(log(), "stretch"));
}

// Both ends of the window, 0.5 and 2.0, belong to it. Each change of rate builds anew, hence four
// attempts for four rates, and since all four name the first path, none of them had to go further.
TEST_F(RateBridge, RatesWithinTheWindowBuildAStretcherBesideTheModule) {
  makeBridge({builtSignalModule()});
  for (double rate : {0.5, 0.75, 1.5, 2.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_TRUE(bridge->stretcherRuns()) << rate;
  }
  const std::string text = log();
  EXPECT_EQ(4u, countLines(text, kTrying));
  EXPECT_EQ(4u, countLines(text, kTrying + builtSignalModule())) << text;
}

// The 1.5 comes first so that there is a stretcher for 0.49 to remove; without it the checks would
// also pass if an old one were kept. Rate 1.0 lies inside the window but needs no stretching. The
// one attempt in the log is that of the 1.5.
TEST_F(RateBridge, RatesOutsideTheWindowBuildNothing) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  for (double rate : {0.49, 2.01, 0.0, -1.0, 1.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_FALSE(bridge->stretcherRuns()) << rate;
  }
  EXPECT_EQ(1u, countLines(log(), kTrying));
}

// Output over a long input is the input stretched by 1 / rate, short by at
// most what the stretcher still holds.
TEST_F(RateBridge, OutputLengthFollowsTheRate) {
  makeBridge({builtSignalModule()});
  constexpr std::size_t kFrames = 4800;  // 100 ms per sample
  constexpr int kSamples = 30;
  for (double rate : {0.5, 1.5, 2.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    long long outFrames = 0;
    for (int i = 0; i < kSamples; ++i) {
      // A 1000 Hz period is 48 frames at 48 kHz, so 4800 frames hold exactly 100 periods and the
      // repeated samples join without a jump.
      BufferSample sample(toneBytes(1000, 48000, 2, kFrames));
      LONG length = 0;
      stretch(&sample, length);
      outFrames += length / 4;
    }
    // 144000 input frames give 288000 at rate 0.5, 96000 at 1.5 and 72000 at 2.0. The lower bound
    // allows for 4096 input frames still held, which is 2048 output frames at 2.0, so at least
    // 69952 must have come out there.
    const double expected = kSamples * kFrames / rate;
    std::printf("[ measured ] rate %.2f: %lld output frames for %.0f expected\n", rate, outFrames, expected);
    EXPECT_LE(static_cast<double>(outFrames), expected + 1) << rate;
    EXPECT_GE(static_cast<double>(outFrames), expected - 4096 / rate) << rate;
  }
}

// 0.75 at 48 kHz stereo 16-bit: 19 200 bytes are 100 ms of input and 133.3 ms
// of output.
TEST_F(RateBridge, DelayGrowsByTheInputAndFallsByTheOutputTruncated) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.75)));
  // One long tone is cut into 20 samples, so the stretcher sees a continuous signal.
  const std::vector<BYTE> tone = toneBytes(1000, 48000, 2, 4800 * 20);
  REFERENCE_TIME expected = 0;
  bool sawOutput = false;
  for (int i = 0; i < 20; ++i) {
    BufferSample sample(std::vector<BYTE>(tone.begin() + i * 19200, tone.begin() + (i + 1) * 19200));
    LONG length = 0;
    const BYTE* out = stretch(&sample, length);
    // 100 ms are 1000000 units of 100 ns; divided by 0.75 that is 1333333.3, and the fraction is
    // dropped for each sample, not once for the sum.
    expected += 1333333;
    if (length > 0) {
      sawOutput = true;
      EXPECT_NE(nullptr, out);
      // The output is paid off at 192000 bytes per second, so 19200 bytes take off 1000000. The
      // product is negative before the division, which truncates towards zero: a single frame of 4
      // bytes gives -208, where rounding down would give -209. The product needs 64 bits, as 19200
      // * 10000000 does not fit in 32.
      expected += (static_cast<long long>(length) * -10000000LL) / 192000;
    } else {
      EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(expected, bridge->stretchDelay()) << "sample " << i;
  }
  EXPECT_TRUE(sawOutput);
  const std::string text = log();
  // The first sample starts from a delay of 0 with 19200 bytes, and the second line already holds
  // the delay grown by the input, before any output is taken off.
  EXPECT_NE(std::string::npos, text.find("stretch1: 0 19200\nstretch2: 1333333\n")) << text;
  // A sample that yields no output still logs its line, so the count equals the number of samples.
  EXPECT_EQ(20u, countLines(text, "stretch: outsamples="));
}

// The paths are tried in order until one gives a stretcher.
TEST_F(RateBridge, ModuleOnlyAtTheSecondPathIsFoundOnTheSecondTry) {
  makeBridge({missingSignalModule("beside"), builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_TRUE(bridge->stretcherRuns());
  const std::string text = log();
  // Searching for both lines as one string proves their order and that nothing was logged between
  // them.
  const std::string expected =
      std::string(kTrying) + missingSignalModule("beside") + "\n" + kTrying + builtSignalModule() + "\n";
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

TEST_F(RateBridge, MissingModuleGivesBothLinesAndUnstretchedAudio) {
  makeBridge({missingSignalModule("beside"), missingSignalModule("library")});
  // The rate is accepted even though no stretcher can be built for it; the audio then plays on at
  // its own length.
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_FALSE(bridge->stretcherRuns());
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = 0;
  EXPECT_EQ(own, stretch(&sample, length));
  EXPECT_EQ(19200, length);
  const std::string text = log();
  EXPECT_EQ(2u, countLines(text, kTrying));
  const std::string expected = std::string(kTrying) + missingSignalModule("beside") + "\n" + kTrying +
                               missingSignalModule("library") + "\n";
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

// The renderer looks beside its own module and then in the library folder
// beside that; the engine is linked into this program, so without the module
// loaded under its own name it looks nowhere.
TEST_F(RateBridge, TheRendererLooksBesideItsModuleAndNowhereWithoutIt) {
  // The folder is given with its trailing separator because the names are appended to it directly.
  const std::vector<std::string> paths = signalModulePathsIn("/opt/va/bin/");
  ASSERT_EQ(2u, paths.size());
  EXPECT_EQ(std::string("/opt/va/bin/") + va::platform::signalModuleName(), paths[0]);
  EXPECT_EQ(std::string("/opt/va/bin/") + va::platform::libraryFolderBesideModule() + va::platform::signalModuleName(),
            paths[1]);

  // This holds only while no renderer module is loaded in the process. A test that loaded one
  // earlier could change the result where the module is never unloaded.
  EXPECT_TRUE(rendererSignalModulePaths().empty());
  makeBridge(rendererSignalModulePaths());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_FALSE(bridge->stretcherRuns());
  EXPECT_EQ(0u, countLines(log(), kTrying));
}

TEST_F(RateBridge, FormatWithoutASampleTypePassesUnchanged) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  WaveType ac3 = waveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF);
  WaveType plain20 = waveType(WAVE_FORMAT_PCM, 2, 48000, 20);
  // 20 bits take up 3 bytes per channel, so a stereo frame has 6.
  plain20.wave().nBlockAlign = 6;
  for (WaveType* type : {&ac3, &plain20}) {
    // This replaces the stretcher that the segment built for the connection format; otherwise the
    // sample would meet one that does run.
    bridge->initStretch(*type->get(), 1.5);
    // 6144 bytes are whole frames in both formats: 1536 of 4 bytes or 1024 of 6.
    BufferSample sample(std::vector<BYTE>(6144, 0x5A));
    BYTE* own = nullptr;
    sample.GetPointer(&own);
    LONG length = 0;
    EXPECT_EQ(own, stretch(&sample, length, type));
    EXPECT_EQ(6144, length);
  }
  // No such line means the samples were handed back before any delay was counted for them.
  EXPECT_EQ(0u, countLines(log(), "stretch1: "));
}

TEST_F(RateBridge, InBandFormatChangeIsStretchedInTheNewFormat) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_EQ(2, bridge->stretcherChannels());
  WaveType ext20 = waveType(WAVE_FORMAT_EXTENSIBLE, 1, 48000, 24, KSDATAFORMAT_SUBTYPE_PCM);
  // 20 valid bits in a 24-bit container are accepted here, unlike the plain 20-bit format of the
  // test above, because the extensible format states the container and the valid bits separately.
  ext20.extensible().Samples.wValidBitsPerSample = 20;
  bridge->initStretch(*ext20.get(), 1.5);
  EXPECT_EQ(1, bridge->stretcherChannels());
  long long outBytes = 0;
  for (int i = 0; i < 10; ++i) {
    // 4800 mono frames of 3 bytes.
    BufferSample sample(std::vector<BYTE>(14400, 0));  // 100 ms
    LONG length = 0;
    stretch(&sample, length, &ext20);
    outBytes += length;
  }
  EXPECT_GT(outBytes, 0);
  // Output comes in whole 3-byte frames of the new format, not in the 4-byte frames of the
  // connection.
  EXPECT_EQ(0, outBytes % 3);
  EXPECT_EQ(10u, countLines(log(), "stretch1: "));
}

// The library's stretcher, whose first Process is handed an output container
// of another channel count: the library refuses it with its own exception.
class OutputOfAnotherChannelCountOnce final : public TAudioTransform {
 public:
  // Takes over the real stretcher, which serves every call but the first Process.
  explicit OutputOfAnotherChannelCountOnce(std::unique_ptr<TAudioTransform> real) : _real(std::move(real)) {}
  void Reset() override { _real->Reset(); }
  int Process(TAudioSamples& in, TAudioSamples& out) override {
    if (_refused) return _real->Process(in, out);
    // Set before the call, since the exception leaves this function there and a later line would
    // not run; the next Process would then be refused too.
    _refused = true;
    return _real->Process(in, _mono);
  }
  double GetStretch() override { return _real->GetStretch(); }
  int GetLatency() override { return _real->GetLatency(); }

 private:
  std::unique_ptr<TAudioTransform> _real;
  TAudioSamples _mono{1, 0};
  bool _refused = false;
};

TEST_F(RateBridge, ExceptionFromProcessIsLoggedAndTheSampleGoesUnstretched) {
  makeBridge({builtSignalModule()}, [](int channels, int sampleRate, double factor, const std::string& path)
                                        -> std::unique_ptr<TAudioTransform> {
    // The leading colons are needed: inside this namespace RateBridge is the alias of the test
    // fixture.
    auto real = ::RateBridge::timeStretchHQ(channels, sampleRate, factor, path);
    // Passing on the null keeps a failed build visible as such, instead of wrapping a stretcher
    // that does not exist.
    if (!real) return nullptr;
    return std::make_unique<OutputOfAnotherChannelCountOnce>(std::move(real));
  });
  ASSERT_EQ(hr(S_OK), hr(newSegment(2.0)));
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = 0;
  EXPECT_EQ(own, stretch(&sample, length));
  EXPECT_EQ(19200, length);
  // 100 ms of input at rate 2.0 are 50 ms, or 500000 units. Nothing is taken off again, since no
  // output came.
  EXPECT_EQ(500000, bridge->stretchDelay()) << "the delay keeps the sample's increment";
  const std::string text = log();
  EXPECT_EQ(1u, countLines(text, "exception: assertion failed (")) << text;
  EXPECT_EQ(0u, countLines(text, "stretch: outsamples="));

  // The stretcher stays and serves the next sample.
  EXPECT_TRUE(bridge->stretcherRuns());
  long long outBytes = 0;
  for (int i = 0; i < 5; ++i) {
    BufferSample next(toneBytes(1000, 48000, 2, 4800));
    length = 0;
    stretch(&next, length);
    outBytes += length;
  }
  EXPECT_GT(outBytes, 0);
  // Five lines for the five later samples: the refused one left none.
  EXPECT_EQ(5u, countLines(log(), "stretch: outsamples="));
}

// Run rebuilds the stretcher only when it does not fit the rate and the
// connection format: one that fits keeps the audio it holds.
TEST_F(RateBridge, FitsOnlyTheRateAndFormatItWasBuiltFor) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  BufferSample sample(toneBytes(1000, 48000, 2, 4800));
  LONG length = 0;
  stretch(&sample, length);
  // A delay other than 0 is needed here, or the check for 0 at the end would prove nothing.
  EXPECT_NE(0, bridge->stretchDelay());
  EXPECT_TRUE(bridge->stretcherFits(*connection.get(), 1.5));
  EXPECT_FALSE(bridge->stretcherFits(*connection.get(), 2.0));
  WaveType mono = waveType(WAVE_FORMAT_PCM, 1, 48000, 16);
  EXPECT_FALSE(bridge->stretcherFits(*mono.get(), 1.5));
  // Asking whether it fits changes nothing: after two refusals the stereo stretcher is still
  // there.
  EXPECT_EQ(2, bridge->stretcherChannels());
  ASSERT_EQ(hr(S_OK), hr(bridge->initStretch(*mono.get(), 1.5)));
  EXPECT_EQ(1, bridge->stretcherChannels());
  // Building anew drops the delay together with the audio the old stretcher held.
  EXPECT_EQ(0, bridge->stretchDelay());
}

// The same through the renderer, with the built module loaded so that it
// finds the signal-processing module: a Run with a stretcher that fits builds
// none; a new format by reconnection is taken up by the next Run.
TEST(RateBridgeInTheRenderer, RunKeepsAStretcherThatFitsAndRebuildsOneThatDoesNot) {
  // Declared first so that it is destroyed last, after the renderer has been released.
  ModuleLayout module;
  ASSERT_EQ("", module.error());
  const std::string logPath = "rate_run_keeps_a_fitting_stretcher.txt";
  loadParameterFileOnce();
  parameters::logFile._value = logPath;
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
  parameters::logFile._value.clear();
  ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  TestGraph graph;
  FakeOutputPin upstream;
  WaveType stereo = waveType(WAVE_FORMAT_PCM, 2, 48000, 16);
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, stereo.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  // Reads the file afresh on each call, since the renderer adds to its log between the checks.
  const auto trying = [&] {
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return countLines(text.str(), kTrying);
  };

  ASSERT_EQ(hr(S_OK), hr(pin->NewSegment(0, 0, 1.5)));
  EXPECT_EQ(1u, trying());
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(1u, trying()) << "the stretcher that fits was built anew";

  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  WaveType mono = waveType(WAVE_FORMAT_PCM, 1, 48000, 16);
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, mono.get())));
  // Reconnecting alone builds nothing, so the mono stretcher can only come from the Run below.
  EXPECT_EQ(1u, trying());
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  // No new segment was sent since the Stop, so the rate of 1.5 has outlasted both the Stop and the
  // reconnection.
  EXPECT_EQ(2u, trying());

  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  pin->Disconnect();
  filter->JoinFilterGraph(nullptr, nullptr);
  pin.reset();
  EXPECT_EQ(0u, filter.detach()->Release());
  std::remove(logPath.c_str());
}

// The length starts at 5 so that the 0 shows it was written. Unlike the cases that pass a sample
// through, a running stretcher with nothing to give returns null, and an empty sample adds nothing
// to the delay.
TEST_F(RateBridge, EmptySampleYieldsNothing) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  BufferSample sample({});
  LONG length = 5;
  EXPECT_EQ(nullptr, stretch(&sample, length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, bridge->stretchDelay());
}

}  // namespace
}  // namespace va::test
