// The rate change bridge: when a stretcher is built, where the
// signal-processing module is looked for, what each sample yields and how the
// stretcher's delay is kept; and the renderer's Run, which keeps a stretcher
// that fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "BufferSample.h"
#include "EngineSoundDevice.h"
#include "HresultText.h"
#include "RateFixture.h"
#include "va_module_paths.h"

namespace va::test {
namespace {

constexpr const char* kTrying = "Trying to load ValoIPP from: ";
constexpr const char* kForeign = "stretch: the stretcher was built for another format";

using RateBridge = RateFixture;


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

// One stretcher, built beside the module for the first rate; every later
// rate, 1.0 among them, is handed to it while it runs, and it goes on.
TEST_F(RateBridge, RatesWithinTheWindowBuildOneStretcherThatTakesEachNewRate) {
  makeBridge({builtSignalModule()});
  for (double rate : {0.5, 0.75, 1.5, 1.0, 2.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_TRUE(bridge->stretcherRuns()) << rate;
    EXPECT_TRUE(bridge->stretcherFits()) << rate;
  }
  const std::string text = log();
  EXPECT_EQ(1u, countLines(text, kTrying));
  EXPECT_EQ(1u, countLines(text, kTrying + builtSignalModule())) << text;
  EXPECT_EQ(4u, countLines(text, "stretch: factor ")) << text;
  // A new stream at 1.0 needs none.
  bridge->restart();
  EXPECT_TRUE(bridge->stretcherRuns()) << "at 2.0 the stretcher stays for the new stream";
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.0)));
  bridge->restart();
  EXPECT_FALSE(bridge->stretcherRuns());
}

TEST_F(RateBridge, RatesOutsideTheWindowBuildNothing) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  for (double rate : {0.49, 2.01, 0.0, -1.0, 1.0}) {
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    EXPECT_FALSE(bridge->stretcherRuns()) << rate;
  }
  EXPECT_EQ(1u, countLines(log(), kTrying));
}

// A flush or a stop starts the stream again: nothing the stretcher held of
// the audio before may be heard after it, and no stretcher is built anew.
TEST_F(RateBridge, RestartDropsWhatTheStretcherHeldAndKeepsTheStretcher) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  for (int i = 0; i < 3; ++i) {
    BufferSample loud(toneBytes(1000, 48000, 2, 4800, 0.9));
    LONG length = 0;
    stretch(&loud, length);
  }
  bridge->restart();
  EXPECT_TRUE(bridge->stretcherRuns());
  EXPECT_EQ(0, bridge->stretchDelay());
  long long outFrames = 0;
  for (int i = 0; i < 5; ++i) {
    BufferSample quiet(std::vector<BYTE>(4800 * 4, 0));
    LONG length = 0;
    const BYTE* out = stretch(&quiet, length);
    outFrames += length / 4;
    for (LONG b = 0; b + 1 < length; b += 2) {
      std::int16_t value = 0;
      std::memcpy(&value, out + b, 2);
      ASSERT_EQ(0, value) << "the tone from before the restart came out at byte " << b << " of sample " << i;
    }
  }
  EXPECT_GT(outFrames, 0);
  EXPECT_EQ(1u, countLines(log(), kTrying));
}

// Output over a long input is the input stretched by 1 / rate, short by at
// most what the stretcher still holds.
TEST_F(RateBridge, OutputLengthFollowsTheRate) {
  makeBridge({builtSignalModule()});
  constexpr std::size_t kFrames = 4800;  // 100 ms per sample
  constexpr int kSamples = 30;
  for (double rate : {0.5, 1.5, 2.0}) {
    // Each rate a stream of its own: nothing held from the one before.
    bridge->restart();
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    long long outFrames = 0;
    for (int i = 0; i < kSamples; ++i) {
      BufferSample sample(toneBytes(1000, 48000, 2, kFrames));
      LONG length = 0;
      stretch(&sample, length);
      outFrames += length / 4;
    }
    const double expected = kSamples * kFrames / rate;
    std::printf("[ measured ] rate %.2f: %lld output frames for %.0f expected\n", rate, outFrames, expected);
    EXPECT_LE(static_cast<double>(outFrames), expected + 1) << rate;
    EXPECT_GE(static_cast<double>(outFrames), expected - 4096 / rate) << rate;
  }
}

// 0.75 at 48 kHz stereo 16-bit: 19 200 bytes are 100 ms of input and 133.3 ms
// of output, 6400 frames: at one factor the stretcher's time line puts input
// frame n at 4/3 n plus its latency, which the renderer drops, so the delay
// is what of that has not come out yet.
TEST_F(RateBridge, DelayIsWhatTheStretchersTimeLineHoldsBack) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.75)));
  const std::vector<BYTE> tone = toneBytes(1000, 48000, 2, 4800 * 20);
  long long written = 0;
  bool sawOutput = false;
  for (int i = 0; i < 20; ++i) {
    BufferSample sample(std::vector<BYTE>(tone.begin() + i * 19200, tone.begin() + (i + 1) * 19200));
    LONG length = 0;
    const BYTE* out = stretch(&sample, length);
    if (length > 0) {
      sawOutput = true;
      EXPECT_NE(nullptr, out);
      written += length / 4;
    } else {
      EXPECT_EQ(nullptr, out);
    }
    const REFERENCE_TIME expected = (6400LL * (i + 1) - written) * 10000000LL / 48000;
    EXPECT_EQ(expected, bridge->stretchDelay()) << "sample " << i;
  }
  EXPECT_TRUE(sawOutput);
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("stretch1: 0 19200\nstretch2: 1333333\n")) << text;
  EXPECT_EQ(20u, countLines(text, "stretch: outsamples="));
}

// The paths are tried in order until one gives a stretcher.
TEST_F(RateBridge, ModuleOnlyAtTheSecondPathIsFoundOnTheSecondTry) {
  makeBridge({missingSignalModule("beside"), builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_TRUE(bridge->stretcherRuns());
  const std::string text = log();
  const std::string expected =
      std::string(kTrying) + missingSignalModule("beside") + "\n" + kTrying + builtSignalModule() + "\n";
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
}

TEST_F(RateBridge, MissingModuleGivesBothLinesAndUnstretchedAudio) {
  makeBridge({missingSignalModule("beside"), missingSignalModule("library")});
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
  const std::vector<std::string> paths = signalModulePathsIn("/opt/va/bin/");
  ASSERT_EQ(2u, paths.size());
  EXPECT_EQ(std::string("/opt/va/bin/") + va::platform::signalModuleName(), paths[0]);
  EXPECT_EQ(std::string("/opt/va/bin/") + va::platform::libraryFolderBesideModule() + va::platform::signalModuleName(),
            paths[1]);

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
  plain20.wave().nBlockAlign = 6;
  for (WaveType* type : {&ac3, &plain20}) {
    build(*type, 1.5);
    BufferSample sample(std::vector<BYTE>(6144, 0x5A));
    BYTE* own = nullptr;
    sample.GetPointer(&own);
    LONG length = 0;
    EXPECT_EQ(own, stretch(&sample, length, type));
    EXPECT_EQ(6144, length);
  }
  EXPECT_EQ(0u, countLines(log(), "stretch1: "));
}

TEST_F(RateBridge, InBandFormatChangeIsStretchedInTheNewFormat) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_EQ(2, bridge->stretcherChannels());
  WaveType ext20 = waveType(WAVE_FORMAT_EXTENSIBLE, 1, 48000, 24, KSDATAFORMAT_SUBTYPE_PCM);
  ext20.extensible().Samples.wValidBitsPerSample = 20;
  build(ext20, 1.5);
  EXPECT_EQ(1, bridge->stretcherChannels());
  long long outBytes = 0;
  for (int i = 0; i < 10; ++i) {
    BufferSample sample(std::vector<BYTE>(14400, 0));  // 100 ms
    LONG length = 0;
    stretch(&sample, length, &ext20);
    outBytes += length;
  }
  EXPECT_GT(outBytes, 0);
  EXPECT_EQ(0, outBytes % 3);
  EXPECT_EQ(10u, countLines(log(), "stretch1: "));
}

// The library's stretcher, whose first Process is handed an output container
// of another channel count: the library refuses it with its own exception.
class OutputOfAnotherChannelCountOnce final : public TAudioTransform {
 public:
  explicit OutputOfAnotherChannelCountOnce(std::unique_ptr<TAudioTransform> real) : _real(std::move(real)) {}
  void Reset() override { _real->Reset(); }
  int Process(TAudioSamples& in, TAudioSamples& out) override {
    if (_refused) return _real->Process(in, out);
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
    auto real = ::RateBridge::timeStretchHQ(channels, sampleRate, factor, path);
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
  EXPECT_NE(0, bridge->stretchDelay());
  EXPECT_TRUE(bridge->stretcherFits());
  // The rate is the bridge's own: a stretcher runs only for the one set.
  EXPECT_EQ(1.5, bridge->rate());
  WaveType mono = waveType(WAVE_FORMAT_PCM, 1, 48000, 16);
  bridge->setFormat(*mono.get());
  EXPECT_FALSE(bridge->stretcherFits());
  EXPECT_EQ(2, bridge->stretcherChannels());
  ASSERT_EQ(hr(S_OK), hr(bridge->initStretch()));
  EXPECT_EQ(1, bridge->stretcherChannels());
  EXPECT_EQ(0, bridge->stretchDelay());
}

// The same through the renderer: a Run with a stretcher that fits builds
// none; a new format by reconnection gets its stretcher at once, and Run
// keeps that one: it fits.
using RateInTheRenderer = RendererRateFixture;

TEST_F(RateInTheRenderer, RunKeepsAStretcherThatFitsAndRebuildsOneThatDoesNot) {
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  EXPECT_EQ(1u, countLines(log(), kTrying));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(1u, countLines(log(), kTrying)) << "the stretcher that fits was built anew";

  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  WaveType mono = waveType(WAVE_FORMAT_PCM, 1, 48000, 16);
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, mono.get())));
  EXPECT_EQ(2u, countLines(log(), kTrying));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(0)));
  EXPECT_EQ(2u, countLines(log(), kTrying));
}

TEST_F(RateBridge, EmptySampleYieldsNothing) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(1.5)));
  BufferSample sample({});
  LONG length = 5;
  EXPECT_EQ(nullptr, stretch(&sample, length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0, bridge->stretchDelay());
}

// A stretcher exists only for the format being played: every path that
// adopts a format builds it anew after the adoption, and a type that is
// refused leaves it as it was. Each case ends with a sample in the connection
// format, which a stretcher of another channel count would read past its end.
// The renderer's stretcher is seen in its log: a rebuild says where it looks
// for the module, a sample it stretches gives "stretch1: ", and one it would
// read as another format says so.
class RateStretcherFollowsTheFormat : public RendererRateFixture {
 protected:
  // The last sample went through a stretcher built for the connection format.
  void expectStretchedInTheConnectionFormat(std::size_t stretchedBefore) {
    const std::string text = log();
    EXPECT_EQ(stretchedBefore + 1, countLines(text, "stretch1: ")) << text;
    EXPECT_EQ(0u, countLines(text, kForeign)) << text;
  }
};

TEST_F(RateStretcherFollowsTheFormat, ARefusedInBandTypeLeavesTheStretcherAlone) {
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.5)));
  WaveType sixPlain = waveType(WAVE_FORMAT_PCM, 6, 48000, 16);
  EXPECT_EQ(hr(VFW_E_TYPE_NOT_ACCEPTED), hr(receive(std::vector<BYTE>(480 * 12, 0), at(0), sixPlain.get())));
  EXPECT_EQ(1u, countLines(log(), kTrying)) << "the refused type got a stretcher";
  EXPECT_EQ(hr(S_OK), hr(receive(toneBytes(1000, 48000, 2, 480), at(100000))));
  expectStretchedInTheConnectionFormat(0);
}

TEST_F(RateStretcherFollowsTheFormat, ATypeAdoptedWithANegativeTimeGetsItsOwnStretcher) {
  ASSERT_NO_FATAL_FAILURE(startRenderer());
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.5)));
  WaveType mono8 = waveType(WAVE_FORMAT_PCM, 1, 48000, 8);
  EXPECT_EQ(hr(S_OK), hr(receive(std::vector<BYTE>(480, 0x80), at(-200000), mono8.get())));
  EXPECT_EQ(2u, countLines(log(), kTrying)) << "the adopted type got no stretcher of its own";
  EXPECT_EQ(hr(S_OK), hr(receive(std::vector<BYTE>(480, 0x90), at(0))));
  expectStretchedInTheConnectionFormat(0);
}

TEST_F(RateStretcherFollowsTheFormat, AReconnectionIsTakenUpByPause) {
  WaveType six = waveType(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16);
  six.extensible().dwChannelMask = 0x3F;
  ASSERT_NO_FATAL_FAILURE(startRenderer(six));
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.5)));
  EXPECT_EQ(1u, countLines(log(), kTrying));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, waveType(WAVE_FORMAT_PCM, 2, 48000, 16).get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(2u, countLines(log(), kTrying));
  EXPECT_EQ(hr(S_OK), hr(receive(toneBytes(1000, 48000, 2, 480), at(0))));
  expectStretchedInTheConnectionFormat(0);
}

// The bridge itself refuses to feed a stretcher built for another format:
// the sample plays unstretched, and the log says why.
TEST_F(RateBridge, AStretcherOfAnotherFormatIsNotFed) {
  makeBridge({builtSignalModule()});
  ASSERT_EQ(hr(S_OK), hr(newSegment(0.5)));
  WaveType six = waveType(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16);
  six.extensible().dwChannelMask = 0x3F;
  build(six, 0.5);
  ASSERT_EQ(6, bridge->stretcherChannels());
  BufferSample sample(toneBytes(1000, 48000, 2, 480));
  BYTE* own = nullptr;
  sample.GetPointer(&own);
  LONG length = 0;
  EXPECT_EQ(own, stretch(&sample, length));
  EXPECT_EQ(480 * 4, length);
  const std::string text = log();
  EXPECT_EQ(1u, countLines(text, "stretch: the stretcher was built for another format")) << text;
  EXPECT_EQ(0u, countLines(text, "stretch1: "));
}

// Float audio with a NaN or an infinity in it: the stretcher gets 0 in its
// place and keeps producing finite, audible output; at rate 1.0 the bytes
// for the ring hold 0 there and everything else unchanged.
struct NonFiniteCase {
  const char* name;
  WORD bits;
  double bad;
};
void PrintTo(const NonFiniteCase& c, std::ostream* out) { *out << c.name; }

class RateNonFiniteInput : public RateFixture, public ::testing::WithParamInterface<NonFiniteCase> {
 protected:
  static constexpr unsigned kRate = 48000;
  WaveType floatType() const {
    return waveType(WAVE_FORMAT_IEEE_FLOAT, 2, kRate, GetParam().bits, MEDIASUBTYPE_IEEE_FLOAT);
  }
  // Sound devices need not play 64-bit float: the renderer is connected in
  // 32-bit float (the ring's byte rate), and the case's format is handed to
  // the bridge as a sample's own, as an in-band change would be.
  void start(double rate) {
    connection = waveType(WAVE_FORMAT_IEEE_FLOAT, 2, kRate, 32, MEDIASUBTYPE_IEEE_FLOAT);
    makeBridge({builtSignalModule()});
    ASSERT_EQ(hr(S_OK), hr(newSegment(rate)));
    type = floatType();
    build(type, rate);
  }
  WaveType type;
  std::size_t bytesPerValue() const { return GetParam().bits / 8; }
  // A stereo float tone of `frames`, with the bad value in one frame's left
  // channel when `badFrame` is given.
  std::vector<BYTE> floatTone(std::size_t frames, std::size_t first, std::optional<std::size_t> badFrame) const {
    std::vector<BYTE> bytes(frames * 2 * bytesPerValue());
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < 2; ++c) {
        double value = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * static_cast<double>(first + f) / kRate);
        if (badFrame && f == *badFrame && c == 0) value = GetParam().bad;
        put(bytes, f * 2 + c, value);
      }
    }
    return bytes;
  }
  void put(std::vector<BYTE>& bytes, std::size_t index, double value) const {
    if (GetParam().bits == 32) {
      const auto v = static_cast<float>(value);
      std::memcpy(&bytes[index * 4], &v, 4);
    } else {
      std::memcpy(&bytes[index * 8], &value, 8);
    }
  }
  double get(const BYTE* bytes, std::size_t index) const {
    if (GetParam().bits == 32) {
      float v;
      std::memcpy(&v, bytes + index * 4, 4);
      return v;
    }
    double v;
    std::memcpy(&v, bytes + index * 8, 8);
    return v;
  }
};

TEST_P(RateNonFiniteInput, StretchedOutputStaysFiniteAndAudible) {
  ASSERT_NO_FATAL_FAILURE(start(1.5));
  ASSERT_TRUE(bridge->stretcherRuns());
  constexpr std::size_t kFrames = 4800;
  std::size_t nonFinite = 0;
  std::size_t values = 0;
  double lateEnergy = 0;
  for (int i = 0; i < 20; ++i) {
    BufferSample sample(floatTone(kFrames, i * kFrames, i == 2 ? std::optional<std::size_t>(1234) : std::nullopt));
    LONG length = 0;
    const BYTE* out = stretch(&sample, length, &type);
    const std::size_t count = static_cast<std::size_t>(length) / bytesPerValue();
    for (std::size_t k = 0; k < count; ++k) {
      const double v = get(out, k);
      if (!std::isfinite(v)) ++nonFinite;
      else if (i >= 15) lateEnergy += v * v;
    }
    values += count;
  }
  EXPECT_GT(values, 0u);
  EXPECT_EQ(0u, nonFinite) << "of " << values << " output values";
  EXPECT_GT(lateEnergy, 1.0) << "the stretcher fell silent after the bad value";
}

TEST_P(RateNonFiniteInput, AtRateOneTheRingGetsZeroInPlaceOfTheValue) {
  ASSERT_NO_FATAL_FAILURE(start(1.0));
  const std::vector<BYTE> clean = floatTone(480, 0, std::nullopt);
  BufferSample sample(floatTone(480, 0, 100));
  LONG length = 0;
  const BYTE* out = stretch(&sample, length, &type);
  ASSERT_EQ(static_cast<LONG>(clean.size()), length);
  for (std::size_t k = 0; k < 480 * 2; ++k) {
    if (k == 200)
      EXPECT_EQ(0.0, get(out, k));
    else
      EXPECT_EQ(get(clean.data(), k), get(out, k)) << k;
  }
  // A clean sample still goes to the ring from its own buffer.
  BufferSample plain(clean);
  BYTE* own = nullptr;
  plain.GetPointer(&own);
  EXPECT_EQ(own, stretch(&plain, length, &type));
}

const NonFiniteCase kNonFiniteCases[] = {
    {"Float32NaN", 32, std::numeric_limits<double>::quiet_NaN()},
    {"Float32Infinity", 32, std::numeric_limits<double>::infinity()},
    {"Float64NaN", 64, std::numeric_limits<double>::quiet_NaN()},
    {"Float64MinusInfinity", 64, -std::numeric_limits<double>::infinity()},
};
INSTANTIATE_TEST_SUITE_P(Formats, RateNonFiniteInput, ::testing::ValuesIn(kNonFiniteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace va::test
