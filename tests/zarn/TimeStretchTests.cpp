#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "AudioSamples.h"
#include "CodeVariants.h"
#include "IppModule.h"
#include "ModuleLocation.h"
#include "SineAnalysis.h"
#include "StretchMeasures.h"
#include "TimeStretchHQ.h"
#include "ZarnTestSupport.h"
#include "platform.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

std::string productModule() { return zarn_test::modulePath("ValoIPP"); }

// A failed creation is recorded here but does not end the calling test, so a caller must check for
// null before using the result.
std::unique_ptr<TAudioTransform> stretcher(double factor, int channels = 1,
                                           const std::string& module = productModule()) {
  auto s = CreateTimeStretchHQ(channels, kRate, factor, module.c_str());
  EXPECT_NE(s, nullptr) << "no stretcher from " << module;
  return s;
}

// Appends frames of one value per channel; returns what Process returned.
int feedConstant(TAudioTransform& s, TAudioSamples& out, int frames, float value = 0.0f) {
  // The channel count comes from out, so out must be constructed with the stretcher's own count
  // even while it holds no frames. Zero frames is a valid request and calls Process with an empty
  // container.
  TAudioSamples in(out.GetNumOfChannels(), frames);
  for (int c = 0; c < in.GetNumOfChannels(); ++c)
    for (int i = 0; i < frames; ++i) in.GetChannelPtr(c)[i] = value;
  return s.Process(in, out);
}

// The same seed repeats the same samples, so two stretchers can be given identical input. For
// several channels the caller asks for frames x channels values and treats them as interleaved.
std::vector<float> noise(int frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> v(frames);
  for (float& x : v) x = uniform(generator);
  return v;
}

std::vector<float> sine(int frames, double frequency, double amplitude) {
  std::vector<float> v(frames);
  for (int t = 0; t < frames; ++t) v[t] = static_cast<float>(amplitude * std::sin(2 * kPi * frequency * t / kRate));
  return v;
}

// Runs one channel's signal through in blocks of blockFrames.
std::vector<float> stretchMono(TAudioTransform& s, const std::vector<float>& signal, int blockFrames) {
  // Process empties in and appends to out, so one pair of containers serves the whole loop. There
  // is no Flush here: input still held by the stretcher at the end is missing from the result.
  // blockFrames must be positive or the loop would not advance.
  TAudioSamples in(1, 0), out(1, 0);
  for (std::size_t at = 0; at < signal.size(); at += blockFrames) {
    // The last block takes what is left: 8192 frames in blocks of 777 make ten full blocks and one
    // of 422.
    const int n = static_cast<int>(std::min<std::size_t>(blockFrames, signal.size() - at));
    in.AppendInterleaved(n, signal.data() + at, STFloat32);
    s.Process(in, out);
  }
  const float* p = out.GetChannelPtr(0);
  return std::vector<float>(p, p + out.GetNumOfFrames());
}

// ---- construction ----------------------------------------------------------------

// The latency is in output frames: an onset of input frame i lands at
// factor x i + latency.
TEST(TimeStretchHQ, ReportsLatencyAndReducedStretch) {
  struct Case {
    double factor;
    double stretch;
    int latency;
  };
  // In these cases the stretch is the factor as a float up to 1.0 and half of it above, so 1.5
  // gives 0.75. The latencies fit 1536 x factor from 1.0 up (1.5 gives 2304) and 2048 - 512 x
  // factor below, cut to whole frames (0.8 gives 1638.4, so 1638).
  for (const Case& c : {Case{1.0, 1.0, 1536}, Case{0.5, 0.5, 1792}, Case{0.8, static_cast<double>(0.8f), 1638},
                        Case{1.5, 0.75, 2304}, Case{2.0, 1.0, 3072}, Case{1.25, 0.625, 1920}}) {
    SCOPED_TRACE(c.factor);
    auto s = stretcher(c.factor);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLatency(), c.latency);
    EXPECT_EQ(s->GetStretch(), c.stretch);
  }
}

// Counts outside the range make the factory return null, while constructing the class directly
// with 33 channels fails its check on m_pvoc.
TEST(TimeStretchHQ, TakesUpToThirtyTwoChannels) {
  EXPECT_NE(CreateTimeStretchHQ(32, kRate, 1.5, productModule().c_str()), nullptr);
  EXPECT_EQ(CreateTimeStretchHQ(33, kRate, 1.5, productModule().c_str()), nullptr);
  EXPECT_EQ(CreateTimeStretchHQ(-1, kRate, 1.5, productModule().c_str()), nullptr);
  EXPECT_ZARN_CHECK_FAILS(TTimeStretchHQ(33, kRate, 1.5, productModule().c_str()), "m_pvoc != NULL",
                          "TimeStretchHQ.cpp");
}

TEST(TimeStretchHQ, NothingLoadableGivesNoStretcher) {
  // The extension does not matter on Linux either, since the name just has to be one that does not
  // exist.
  const std::string missing = zarn_test::executableDirectory() + "/no-such-module-here.dll";
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, missing.c_str()), nullptr);
  // This path does exist, but it is a directory and cannot be loaded as a module.
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, zarn_test::executableDirectory().c_str()), nullptr);
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, ""), nullptr);
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, nullptr), nullptr);
}

// The module lacks ippsZero_32f: it must be released again, and exactly once.
TEST(TimeStretchHQ, AModuleMissingOneFunctionGivesNoStretcherAndIsReleased) {
  const std::string incomplete = zarn_test::modulePath("ValoIPP_missing_zero");
  // Without this precondition the check after the failed creation could not tell a leaked
  // reference from one held earlier.
  ASSERT_FALSE(zarn_test::isModuleLoaded(incomplete));
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, incomplete.c_str()), nullptr);
  EXPECT_FALSE(zarn_test::isModuleLoaded(incomplete));

  // Holding a reference of our own exposes a double release: a factory that freed the module twice
  // would use up ours too and unload it. The first half of the test catches the opposite mistake,
  // no release at all.
  HMODULE ours = LoadLibraryA(incomplete.c_str());
  ASSERT_NE(ours, nullptr) << incomplete;
  EXPECT_EQ(CreateTimeStretchHQ(2, kRate, 1.5, incomplete.c_str()), nullptr);
  EXPECT_TRUE(zarn_test::isModuleLoaded(incomplete)) << "our own reference was released";
  FreeLibrary(ours);
  // Ours was the last reference, so a module still loaded here means that the second failed
  // creation kept one.
  EXPECT_FALSE(zarn_test::isModuleLoaded(incomplete));
}

// A complete module is loaded once and kept for the process: the stretchers
// share it, and it stays when the last of them goes (an earlier test may
// have loaded it already).
TEST(TimeStretchHQ, ACompleteModuleStaysLoadedForTheProcess) {
  const std::string module = productModule();
  auto first = stretcher(1.5);
  ASSERT_NE(first, nullptr);
  const HMODULE loaded = GetModuleHandleA(module.c_str());
  ASSERT_NE(loaded, nullptr);
  auto second = stretcher(0.8);
  first.reset();
  second.reset();
  EXPECT_TRUE(zarn_test::isModuleLoaded(module)) << "released with its last stretcher";
  // A reference of our own taken and given back leaves the process's.
  HMODULE ours = LoadLibraryA(module.c_str());
  ASSERT_EQ(ours, loaded);
  FreeLibrary(ours);
  EXPECT_TRUE(zarn_test::isModuleLoaded(module));
  auto third = stretcher(1.25);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(GetModuleHandleA(module.c_str()), loaded);
  TAudioSamples out(1, 0);
  EXPECT_GT(feedConstant(*third, out, 4096, 0.25f), 0);
}

// A renderer builds a stretcher at every run, rate change and format change;
// a long session builds thousands in one process. On 32-bit Windows each
// unload of the statically linked module used to cost the process a TLS
// slot, and it aborted after about a thousand.
TEST(TimeStretchHQ, ThousandsOfStretchersBuiltAndDestroyedInOneProcess) {
  constexpr int kStretchers = 1500;
  for (int i = 0; i < kStretchers; ++i) {
    auto s = CreateTimeStretchHQ(2, kRate, i % 2 ? 1.25 : 0.8, productModule().c_str());
    ASSERT_NE(s, nullptr) << "stretcher " << i;
  }
  auto last = stretcher(1.5);
  ASSERT_NE(last, nullptr);
  TAudioSamples out(1, 0);
  EXPECT_GT(feedConstant(*last, out, 4096, 0.25f), 0);
}

// ---- counts ------------------------------------------------------------------------

class StretcherVariants : public testing::TestWithParam<std::string> {
 protected:
  // GetParam is a bare module name, turned into a full path here, so a test body never needs to
  // know which variant it runs on.
  std::unique_ptr<TAudioTransform> make(double factor, int channels = 1) {
    return stretcher(factor, channels, zarn_test::modulePath(GetParam()));
  }
};

TEST_P(StretcherVariants, TheFirstFrameCompletesWithThe512thInputFrame) {
  auto s = make(1.0);
  ASSERT_NE(s, nullptr);
  TAudioSamples out(1, 0);
  // An empty block must neither produce frames nor count towards the hop.
  EXPECT_EQ(feedConstant(*s, out, 0), 0);
  EXPECT_EQ(feedConstant(*s, out, 511), 0);
  EXPECT_EQ(out.GetNumOfFrames(), 0);
  EXPECT_EQ(feedConstant(*s, out, 1), 512);
  EXPECT_EQ(out.GetNumOfFrames(), 512);
  // The second frame again needs a full 512 input frames, so completing the first left no surplus
  // behind.
  EXPECT_EQ(feedConstant(*s, out, 511), 0);
  EXPECT_EQ(feedConstant(*s, out, 1), 512);
}

TEST_P(StretcherVariants, EveryHopGivesFactorTimes512Frames) {
  struct Case {
    double factor;
    int perHop;
  };
  // Each count is 512 x factor, for example 512 x 1.25 = 640. All are whole numbers, so no
  // fraction is carried and the count must be the same at every hop.
  for (const Case& c : {Case{2.0, 1024}, Case{0.5, 256}, Case{1.5, 768}, Case{1.0, 512}, Case{1.25, 640}}) {
    SCOPED_TRACE(c.factor);
    auto s = make(c.factor, 2);
    ASSERT_NE(s, nullptr);
    TAudioSamples out(2, 0);
    for (int hop = 0; hop < 12; ++hop) EXPECT_EQ(feedConstant(*s, out, 512, 0.25f), c.perHop) << hop;
    EXPECT_EQ(out.GetNumOfFrames(), 12 * c.perHop);
  }
}

// 1024 x e = 568.888916015625 frames per hop: 568 or 569, the fraction carried.
TEST_P(StretcherVariants, FactorOneOverPointNineCarriesTheFraction) {
  auto s = make(1 / 0.9);
  ASSERT_NE(s, nullptr);
  // 1 / 0.9 is above 1.0, so the stretch is its half, about 0.5556, rounded to float precision.
  // The exact comparison pins that rounding, on which the hop length below depends.
  EXPECT_EQ(s->GetStretch(), 0.5555555820465088);
  const double hop = 1024 * 0.5555555820465088;
  TAudioSamples out(1, 0);
  long long total = 0;
  int seen568 = 0, seen569 = 0;
  for (int k = 1; k <= 200; ++k) {
    const int n = feedConstant(*s, out, 512);
    ASSERT_TRUE(n == 568 || n == 569) << n;
    (n == 568 ? seen568 : seen569)++;
    total += n;
    // The running total must be k x hop rounded down, with 1e-6 of slack for floating-point error.
    // After one hop that is 568; after two, 1137.78 gives 1137, so the second hop returns 569. A
    // stretcher that rounded each hop separately would drift out of these bounds.
    ASSERT_LE(total, k * hop + 1e-6);
    ASSERT_GE(total, k * hop - 1.0 - 1e-6);
  }
  EXPECT_GT(seen568, 0);
  EXPECT_GT(seen569, 0);
  EXPECT_EQ(out.GetNumOfFrames(), total);
}

// Whatever the blocks, the count returned is what was appended, every
// appended frame is written, and the audio does not depend on the blocks.
TEST_P(StretcherVariants, OutputDoesNotDependOnBlockSizes) {
  for (double factor : {1 / 0.9, 0.8, 1.5}) {
    SCOPED_TRACE(factor);
    const int channels = 3;
    // Interleaved, so 40000 frames of three channels take 120000 values.
    const std::vector<float> signal = noise(40000 * channels, 11);
    auto whole = make(factor, channels);
    auto blocks = make(factor, channels);
    ASSERT_TRUE(whole && blocks);

    TAudioSamples wholeIn(channels, 0), wholeOut(channels, 0);
    wholeIn.AppendInterleaved(40000, signal.data(), STFloat32);
    const int wholeCount = whole->Process(wholeIn, wholeOut);
    EXPECT_EQ(wholeCount, wholeOut.GetNumOfFrames());
    // 40000 is not a multiple of 512, yet the input container must end up empty: the incomplete
    // hop is kept inside the stretcher.
    EXPECT_EQ(wholeIn.GetNumOfFrames(), 0);

    // Capacity filled with NaN: a frame left unwritten would show.
    TAudioSamples in(channels, 0), out(channels, 60000);
    // 60000 frames are enough for the largest factor here: 78 full hops x 768 = 59904. The output
    // can thus be appended within the prefilled memory.
    for (int c = 0; c < channels; ++c)
      std::fill(out.GetChannelPtr(c), out.GetChannelPtr(c) + 60000, std::numeric_limits<float>::quiet_NaN());
    out.SetNumOfFrames(0);
    std::mt19937 generator(5);
    // Sizes from 0 to 3000 cover empty blocks, blocks shorter than a hop and blocks that complete
    // several hops in one call.
    std::uniform_int_distribution<int> size(0, 3000);
    int at = 0;
    while (at < 40000) {
      const int n = std::min(size(generator), 40000 - at);
      in.AppendInterleaved(n, signal.data() + static_cast<std::size_t>(at) * channels, STFloat32);
      at += n;
      const int before = out.GetNumOfFrames();
      const int count = blocks->Process(in, out);
      ASSERT_EQ(out.GetNumOfFrames() - before, count) << "after " << at << " frames";
      ASSERT_EQ(in.GetNumOfFrames(), 0);
    }
    ASSERT_EQ(out.GetNumOfFrames(), wholeCount);
    // Samples must match exactly, not within a tolerance. NaN compares unequal to everything, so a
    // frame that was counted but not written fails here.
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < wholeCount; ++i)
        ASSERT_EQ(out.GetChannelPtr(c)[i], wholeOut.GetChannelPtr(c)[i]) << "channel " << c << " frame " << i;
  }
}

TEST_P(StretcherVariants, FillAndResetKeepTheirPlace) {
  auto s = make(1.0);
  ASSERT_NE(s, nullptr);
  TAudioSamples out(1, 0);
  EXPECT_EQ(feedConstant(*s, out, 700), 512);  // fill is now 1724
  // A frame completes at a fill of 2048, and 2048 - 1724 = 324, so 323 single frames give nothing
  // and the next one completes the hop.
  for (int i = 0; i < 323; ++i) ASSERT_EQ(feedConstant(*s, out, 1), 0) << i;
  EXPECT_EQ(feedConstant(*s, out, 1), 512);

  auto r = make(1.0);
  ASSERT_NE(r, nullptr);
  feedConstant(*r, out, 700, 0.5f);
  r->Reset();  // clears the history, keeps fill
  // The same 324 frames are needed as without the Reset. Had fill gone back to its starting value,
  // a full 512 would be needed and the last call would return 0.
  EXPECT_EQ(feedConstant(*r, out, 323), 0);
  EXPECT_EQ(feedConstant(*r, out, 1), 512);
}

// Reset from a full hop boundary gives exactly a new stretcher's output.
TEST_P(StretcherVariants, ResetForgetsThePast) {
  const std::vector<float> signal = noise(8192, 2);
  auto fresh = make(1.5);
  auto used = make(1.5);
  ASSERT_TRUE(fresh && used);
  // 5120 frames are exactly ten hops, so fill stands where a new stretcher's does. Since Reset
  // keeps fill, any other length that is not a multiple of 512 would shift the hops against the
  // fresh stretcher's.
  stretchMono(*used, noise(5120, 9), 1000);
  used->Reset();
  EXPECT_EQ(stretchMono(*used, signal, 777), stretchMono(*fresh, signal, 777));
}

// After Flush the output holds factor x input + latency frames: all of the
// input; the stretcher is then as new.
TEST_P(StretcherVariants, FlushBringsOutEverythingAndResets) {
  for (double factor : {0.5, 1 / 0.9, 1.5, 2.0}) {
    SCOPED_TRACE(factor);
    auto s = make(factor, 2);
    auto fresh = make(factor, 2);
    ASSERT_TRUE(s && fresh);
    TAudioSamples out(2, 0);
    // 5000 frames are nine hops and 392 frames over, so Flush must also bring out an incomplete
    // hop.
    feedConstant(*s, out, 5000, 0.3f);
    const int before = out.GetNumOfFrames();
    const int flushed = s->Flush(out);
    EXPECT_EQ(out.GetNumOfFrames(), before + flushed);
    // For factor 1.5 this is 7500 + 2304 = 9804 frames. The factor goes through float to match the
    // precision the stretcher works in.
    EXPECT_EQ(out.GetNumOfFrames(), std::lround(512 * static_cast<double>(static_cast<float>(factor)) * 5000 / 512) +
                                        s->GetLatency());
    EXPECT_EQ(s->Flush(out), 0) << "nothing left";

    // The flushed stretcher and an unused one get the same input, and equal output in both
    // channels shows that nothing of the first signal remained.
    TAudioSamples a(2, 0), b(2, 0);
    feedConstant(*s, a, 4096, 0.2f);
    feedConstant(*fresh, b, 4096, 0.2f);
    ASSERT_EQ(a.GetNumOfFrames(), b.GetNumOfFrames());
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < a.GetNumOfFrames(); ++i) ASSERT_EQ(a.GetChannelPtr(c)[i], b.GetChannelPtr(c)[i]) << i;
  }
}

// A Reset between hops keeps fill, so the first frame after it completes
// early and its input lands factor x (fill - 1536) frames later than on a
// new stretcher. Flush must bring out all of the input all the same, to
// its last sound, not cut the end.
TEST_P(StretcherVariants, FlushAfterAResetBetweenHopsBringsOutAllTheInput) {
  for (double factor : {0.5, 1.0, 1.5, 2.0}) {
    SCOPED_TRACE(factor);
    auto s = make(factor);
    ASSERT_NE(s, nullptr);
    TAudioSamples before(1, 0);
    feedConstant(*s, before, 700, 0.3f);  // fill is now 1724
    s->Reset();
    const int frames = kRate / 2;
    std::vector<float> out = stretchMono(*s, sine(frames, 1000.0, 0.5), 4800);
    TAudioSamples tail(1, 0);
    s->Flush(tail);
    out.insert(out.end(), tail.GetChannelPtr(0), tail.GetChannelPtr(0) + tail.GetNumOfFrames());
    const double f = static_cast<float>(factor);
    const double lastLands = s->GetLatency() + f * (frames - 1 + 1724 - 1536);
    ASSERT_EQ(static_cast<double>(out.size()), std::round(lastLands + f));
    // The tone is there up to where its last frame lands.
    const auto end = static_cast<std::size_t>(lastLands);
    const double rms = std::sqrt(zarn_test::energyOf(out, end - kRate / 100, end - kRate / 1000) /
                                 (kRate / 100 - kRate / 1000));
    EXPECT_GT(rms, 0.5 * 0.5 / std::sqrt(2.0));
  }
}

TEST_P(StretcherVariants, ProcessRefusesMismatchedContainersBeforeChangingAnything) {
  auto s = make(1.5, 2);
  ASSERT_NE(s, nullptr);
  // The 600 input frames are more than a hop, so a call that wrongly went ahead would consume
  // input and append output. The three frames in out and the 600 in mono likewise give the size
  // checks below something to compare.
  TAudioSamples in(2, 600), out(2, 3), mono(1, 600), monoOut(1, 0);
  in.SetZero();
  EXPECT_ZARN_CHECK_FAILS(s->Process(in, monoOut), "InputAudioSamples.GetNumOfChannels() == OutputAudioSamples.GetNumOfChannels()",
                          "TimeStretchHQ.cpp");
  EXPECT_ZARN_CHECK_FAILS(s->Process(in, in), "&InputAudioSamples != &OutputAudioSamples", "TimeStretchHQ.cpp");
  // Here input and output agree with each other, so the first check passes and the mismatch with
  // the stretcher's two channels is what must be caught.
  EXPECT_ZARN_CHECK_FAILS(s->Process(mono, monoOut), "InputAudioSamples.GetNumOfChannels() == static_cast<int>(m_pvoc->channels)",
                          "TimeStretchHQ.cpp");
  EXPECT_EQ(in.GetNumOfFrames(), 600);
  EXPECT_EQ(out.GetNumOfFrames(), 3);
  EXPECT_EQ(mono.GetNumOfFrames(), 600);
  // Nothing was fed: the first frame still needs all 512 frames.
  TAudioSamples fresh(2, 0);
  EXPECT_EQ(feedConstant(*s, fresh, 511), 0);
  EXPECT_EQ(feedConstant(*s, fresh, 1), 768);
}

// ---- sound -------------------------------------------------------------------------

// At factor 1.0 the stretcher is a pure delay of its latency, 1536 frames,
// with unity gain, and Flush brings out the last 1536 frames. The first
// input frames come in with a short fade (one grain alone covers them).
TEST_P(StretcherVariants, FactorOneIsADelayOfItsLatency) {
  auto s = make(1.0);
  ASSERT_NE(s, nullptr);
  // A whole number of hops leaves no incomplete one at the end, so Flush has just the latency to
  // bring out.
  const int frames = 188 * 512;
  const std::vector<float> signal = noise(frames, 4);
  TAudioSamples in(1, 0), out(1, 0);
  for (int at = 0; at < frames; at += 4800) {
    in.AppendInterleaved(std::min(4800, frames - at), signal.data() + at, STFloat32);
    s->Process(in, out);
  }
  EXPECT_EQ(s->Flush(out), 1536);
  ASSERT_EQ(out.GetNumOfFrames(), frames + 1536);
  const float* y = out.GetChannelPtr(0);
  double silence = 0, error = 0;
  for (int t = 0; t < 1536; ++t) silence = std::max(silence, std::abs(static_cast<double>(y[t])));
  // The comparison skips 512 frames beyond the delay, where the fade-in lies. Output frame t
  // belongs to input frame t - 1536, so the last output frame meets the last input frame.
  for (int t = 1536 + 512; t < out.GetNumOfFrames(); ++t)
    error = std::max(error, std::abs(static_cast<double>(y[t]) - signal[t - 1536]));
  EXPECT_LT(silence, 1e-6);
  EXPECT_LT(error, 1e-5);
  RecordProperty("max_error", std::to_string(error));
}

TEST_P(StretcherVariants, AtFactorOnePointFiveASineKeepsItsFrequencyAndLastsOnePointFiveTimesAsLong) {
  auto s = make(1.5);
  ASSERT_NE(s, nullptr);
  const int frames = kRate * 2;
  const std::vector<float> out = stretchMono(*s, sine(frames, 1000.0, 0.5), 4800);
  // The output is not flushed, so it may fall short by up to one hop's 768 frames. 96000 input
  // frames are 187.5 hops; 187 of them give 143616 frames against the ideal 144000.
  EXPECT_LE(std::abs(static_cast<double>(out.size()) - 1.5 * frames), 768);
  // The steady part, past the start-up of the overlap.
  std::vector<double> steady(out.begin() + 8192, out.end() - 2048);
  const zarn_test::SineFit fit = zarn_test::fitSine(steady, kRate, 1000.0);
  // The fit searches 20 Hz either side of 1000 Hz, so a shifted pitch would be found and rejected
  // here. The distortion figure is recorded but has no limit.
  EXPECT_NEAR(fit.frequency, 1000.0, 0.5);
  RecordProperty("frequency", std::to_string(fit.frequency));
  RecordProperty("thd_n_db", std::to_string(fit.thdPlusNoiseDb()));
}

// ---- known answers -----------------------------------------------------------------

constexpr double kBin = kRate / 2048.0;  // 23.4375 Hz
// Factors on both sides of 1.0, so the sound tests cover the full stretch as well as the halved
// one used above 1.0.
const double kFactors[] = {0.5, 0.8, 1.25, 1.5, 2.0};

// Planar stereo through the stretcher in 100 ms blocks, then Flush.
std::vector<std::vector<float>> stretchStereo(TAudioTransform& s, const std::vector<float>& left,
                                              const std::vector<float>& right) {
  // The length is taken from left, and right is read at the same indices, so right must be at
  // least as long.
  TAudioSamples in(2, 0), out(2, 0);
  std::vector<float> interleaved(2 * left.size());
  for (std::size_t t = 0; t < left.size(); ++t) {
    interleaved[2 * t] = left[t];
    interleaved[2 * t + 1] = right[t];
  }
  for (std::size_t at = 0; at < left.size(); at += 4800) {
    const int n = static_cast<int>(std::min<std::size_t>(4800, left.size() - at));
    in.AppendInterleaved(n, interleaved.data() + 2 * at, STFloat32);
    s.Process(in, out);
  }
  // Flush appends to the same container, so the tail follows the processed frames directly and
  // both channels end up equally long.
  s.Flush(out);
  std::vector<std::vector<float>> channels(2);
  for (int c = 0; c < 2; ++c) channels[c].assign(out.GetChannelPtr(c), out.GetChannelPtr(c) + out.GetNumOfFrames());
  return channels;
}

// The tail needs its own container because stretchMono returns a copy of its output. The result is
// about factor x input + latency frames long, and the stretcher is afterwards as good as new.
std::vector<float> stretchFlushed(TAudioTransform& s, const std::vector<float>& signal) {
  std::vector<float> out = stretchMono(s, signal, 4800);
  TAudioSamples tail(1, 0);
  s.Flush(tail);
  out.insert(out.end(), tail.GetChannelPtr(0), tail.GetChannelPtr(0) + tail.GetNumOfFrames());
  return out;
}

// Sines low to high, on a bin and between bins, keep their level within
// 0.5 dB at every factor (the steady part, past start and end), and a
// full-scale one stays within full scale.
TEST_P(StretcherVariants, LevelOfSinesIsTheInputsAtEveryFactorAndFrequency) {
  // These run from about 105 Hz to 15 kHz. The multiples 42 and 341 lie on a bin, the others a
  // quarter or half bin away from one.
  const double frequencies[] = {4.5 * kBin, 18.75 * kBin, 42.0 * kBin, 64.5 * kBin, 128.25 * kBin, 341.0 * kBin,
                                640.5 * kBin};
  double worst = 0;
  for (double factor : kFactors) {
    for (double hz : frequencies) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << ", " << hz << " Hz");
      auto s = make(factor);
      ASSERT_NE(s, nullptr);
      const std::vector<float> out = stretchFlushed(*s, sine(kRate, hz, 1.0));
      const std::size_t from = out.size() / 4, to = 3 * out.size() / 4;
      // A full-scale sine has a mean square of 0.5, so dividing by that makes 0 dB the unchanged
      // level. Averaging over the middle half keeps the latency and the fades at the ends out of
      // the figure.
      const double db = 10 * std::log10(zarn_test::energyOf(out, from, to) / static_cast<double>(to - from) / 0.5);
      worst = std::max(worst, std::abs(db));
      EXPECT_NEAR(db, 0.0, 0.5);
      EXPECT_LE(zarn_test::peakOf(out), 1.0f);
    }
  }
  RecordProperty("worst_level_error_db", std::to_string(worst));
}

// A lone click comes out as one click: nothing above -40 dB further than
// 10 ms from it, at factor x its input frame + the reported latency, to
// the frame. A train of them stays as sharp, with no pre-echo.
TEST_P(StretcherVariants, ClicksStaySharpAndLandAtTheReportedLatency) {
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    auto s = make(factor);
    ASSERT_NE(s, nullptr);
    std::vector<float> click(kRate * 3 / 2, 0.0f);
    click[kRate / 2] = 0.9f;
    const std::vector<float> out = stretchFlushed(*s, click);
    const zarn_test::LoneClick c = zarn_test::loneClick(out, kRate / 100);
    EXPECT_LT(c.outsideDb, -40.0);
    // For factor 1.5 the click at input frame 24000 belongs at 36000 + 2304 = 38304. One frame of
    // tolerance covers the rounding of positions that are not whole.
    EXPECT_NEAR(static_cast<double>(c.place), static_cast<float>(factor) * (kRate / 2) + s->GetLatency(), 1.0);

    auto t = make(factor);
    std::vector<float> train(kRate * 3, 0.0f);
    std::vector<double> expected;
    // Ten clicks, 12000 input frames apart. Even at factor 0.5 they stay 6000 frames apart in the
    // output, so the 2400 frames measured on either side of one click do not reach the next.
    for (int at = kRate / 4; at < kRate * 11 / 4; at += kRate / 4) {
      train[at] = 0.8f;
      expected.push_back(static_cast<float>(factor) * at + t->GetLatency());
    }
    const zarn_test::ClickTrain sharp = zarn_test::clickTrain(stretchFlushed(*t, train), expected, kRate, kRate / 50);
    // clickTrain skips clicks too near the ends, and with none measured its starting values would
    // meet the limits below. Requiring nine of the ten rules that out.
    EXPECT_GE(sharp.clicks, 9);
    // -1 dB means that about 79 percent of the energy within 50 ms of the click lies within 5 ms
    // of it; the -20 dB below allows the time before it 1 percent of the click's own energy.
    EXPECT_GE(sharp.worstConcentrationDb, -1.0);
    EXPECT_LE(sharp.worstPreEchoDb, -20.0);
    EXPECT_LE(sharp.worstPlaceError, 1.0);
  }
}

// Notes that rise over 8 ms over a quiet tone, as a plucked or struck note
// does: each is heard where its sound begins, so that is what lands at
// factor x its input frame + the reported latency, within 1 ms at every
// factor; the rise itself keeps its shape.
TEST_P(StretcherVariants, NotesBeginAtTheReportedLatency) {
  const int rise = kRate / 125;
  const std::vector<int> starts = {kRate / 2 + 100, kRate * 11 / 10 + 317, kRate * 8 / 5 + 451, kRate * 2 + 7};
  std::vector<float> signal = sine(kRate * 5 / 2, 300.0, 0.01);
  for (int start : starts)
    for (int t = 0; t < kRate / 5; ++t) {
      const double envelope = t < rise ? static_cast<double>(t) / rise : std::exp(-(t - rise) / 2400.0);
      signal[start + t] += static_cast<float>(
          0.5 * envelope * (std::sin(2 * kPi * 440.0 * t / kRate) + 0.5 * std::sin(2 * kPi * 1320.0 * t / kRate)));
    }
  // The first sample of a note above a tenth of its peak, from `from` on.
  auto crossing = [](const std::vector<float>& x, std::size_t from) {
    std::size_t i = from;
    while (i < x.size() && std::fabs(x[i]) < 0.06f) ++i;
    return static_cast<double>(i);
  };
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    auto s = make(factor);
    ASSERT_NE(s, nullptr);
    const std::vector<float> out = stretchFlushed(*s, signal);
    const double latency = s->GetLatency();
    for (int start : starts) {
      SCOPED_TRACE(start);
      const double inputRise = crossing(signal, start) - start;
      const double expected = static_cast<float>(factor) * start + latency + inputRise;
      const double found = crossing(out, static_cast<std::size_t>(expected - kRate / 50));
      EXPECT_NEAR(found, expected, kRate / 1000.0);
    }
  }
}

// One phase advance for all channels: a right channel one 16-bit step off
// the left stays within a hair of it, and identical channels stay identical.
TEST_P(StretcherVariants, NearMonoStaysNearMonoAndMonoStaysMono) {
  std::vector<float> left = zarn_test::pinkNoise(kRate, 0.1, 21);
  const std::vector<float> tone = zarn_test::partials(kRate, kRate, {180.0, 361.0, 543.5, 1201.0}, 0.1);
  // The noise drops to a tenth for every second 100 ms while the tones hold their level, so the
  // input has sudden level changes as well as a steady part.
  for (std::size_t t = 0; t < left.size(); ++t) left[t] = left[t] * (t % 9600 < 4800 ? 1.0f : 0.1f) + tone[t];
  std::vector<float> right(left);
  for (float& x : right) x += 1.0f / 32768;
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    auto offByOne = make(factor, 2);
    auto identical = make(factor, 2);
    ASSERT_TRUE(offByOne && identical);
    const auto nearOut = stretchStereo(*offByOne, left, right);
    const auto sameOut = stretchStereo(*identical, left, left);
    const double difference = zarn_test::maxDifference(nearOut[0], nearOut[1]);
    // The input channels differ by about 0.00003, and 0.002 is some 65 of those steps. Channels
    // whose phases were advanced separately could drift much further apart.
    EXPECT_LT(difference, 0.002);
    // Identical input must give bit-identical channels, so no tolerance is allowed.
    EXPECT_EQ(zarn_test::maxDifference(sameOut[0], sameOut[1]), 0.0);
    RecordProperty("max_difference_" + std::to_string(factor), std::to_string(difference));
  }
}

// NaN and infinities enter as 0 and huge values are held within bounds:
// the output stays finite, and the stream after them is what it would have
// been with zeros in their place.
TEST_P(StretcherVariants, NonFiniteInputEntersAsZeroAndTheStateStaysFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, std::numeric_limits<float>::signaling_NaN()};
  for (double factor : {0.5, 1.5}) {
    SCOPED_TRACE(factor);
    std::vector<float> clean = sine(kRate, 440.0, 0.5);
    std::vector<float> dirty(clean);
    // The same four positions, seven frames apart from 10000 on, hold zeros in clean and the bad
    // values in dirty. The two signals are otherwise equal.
    for (int i = 0; i < 4; ++i) {
      clean[10000 + 7 * i] = 0.0f;
      dirty[10000 + 7 * i] = bad[i];
    }
    auto a = make(factor);
    auto b = make(factor);
    ASSERT_TRUE(a && b);
    const std::vector<float> fromClean = stretchFlushed(*a, clean);
    const std::vector<float> fromDirty = stretchFlushed(*b, dirty);
    ASSERT_EQ(fromClean.size(), fromDirty.size());
    // The comparison runs to the end of the flushed output, long after the bad samples, so
    // anything they left in the stretcher's state would show as a difference.
    for (std::size_t i = 0; i < fromDirty.size(); ++i) {
      ASSERT_TRUE(std::isfinite(fromDirty[i])) << "frame " << i;
      ASSERT_EQ(fromDirty[i], fromClean[i]) << "frame " << i;
    }

    std::vector<float> huge = sine(kRate, 440.0, 0.5);
    // These values are finite and so are not replaced by zero, but squaring or summing them in
    // float could overflow. The output just has to stay finite; its level is not checked.
    huge[5000] = std::numeric_limits<float>::max();
    huge[5001] = -1e30f;
    auto c = make(factor);
    for (float y : stretchFlushed(*c, huge)) ASSERT_TRUE(std::isfinite(y));
  }
}

// The module's plain, SSE2 and AVX2 code make the same stretch, to float
// rounding: stereo noise with sines at factors on both sides of 1.
TEST_P(StretcherVariants, EveryCodeVariantMakesTheSameStretch) {
  const zarn_test::IppModule module(zarn_test::modulePath(GetParam()));
  ASSERT_TRUE(module.complete() && module.hasCpuControl());
  std::vector<float> left = noise(kRate / 2, 31), right = sine(kRate / 2, 523.0, 0.4);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = 0.3f * left[i] + 0.3f * right[i];
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < left.size(); ++i) {
    interleaved.push_back(left[i]);
    interleaved.push_back(right[i]);
  }
  for (double factor : {0.8, 1.5}) {
    SCOPED_TRACE(factor);
    std::vector<std::vector<float>> outputs;
    for (const zarn_test::CodeVariant& code : zarn_test::codeVariants()) {
      zarn_test::ScopedCodeVariant chosen(module, code);
      if (!chosen.supported()) continue;
      ASSERT_TRUE(chosen.selected()) << code.name;
      auto s = make(factor, 2);
      ASSERT_NE(s, nullptr);
      TAudioSamples in(2, 0), out(2, 0);
      for (std::size_t at = 0; at < left.size(); at += 4800) {
        in.AppendInterleaved(4800, interleaved.data() + 2 * at, STFloat32);
        s->Process(in, out);
      }
      std::vector<float> result(static_cast<std::size_t>(out.GetNumOfFrames()) * 2);
      out.ExtractInterleaved(result.data(), STFloat32, out.GetNumOfFrames());
      outputs.push_back(result);
    }
    ASSERT_GE(outputs.size(), 2u);
    for (std::size_t v = 1; v < outputs.size(); ++v) {
      ASSERT_EQ(outputs[v].size(), outputs[0].size());
      double worst = 0;
      for (std::size_t i = 0; i < outputs[0].size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(outputs[v][i]) - outputs[0][i]));
      EXPECT_LT(worst, 1e-5) << zarn_test::codeVariants()[v].name << " against plain";
    }
  }
}

// The module name becomes the suffix of the test name, and GoogleTest accepts only letters, digits
// and underscores there, so a variant's name must keep to those and be unique.
INSTANTIATE_TEST_SUITE_P(Variants, StretcherVariants, testing::ValuesIn(zarn_test::valoIppVariants()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
