// The measurements of the test-support library, on signals whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "SignalAnalysis.h"
#include "Wave.h"

using namespace va::test;

namespace {

// The seed fixes the sequence, so a run can be repeated, and two different seeds give signals that
// do not correlate. An amplitude of 0 yields plain zeros, which the noise-free tone cases rely on.
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.5f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  std::vector<float> out(n);
  for (auto& x : out) x = uniform(random);
  return out;
}

}  // namespace

struct ToneCase {
  double hz;
  unsigned rate;
  double seconds;
  double amplitude;
  float noiseAmplitude;
  // Largest error allowed either way, in Hz.
  double tolerance;
};

class ToneFrequency : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneFrequency, FindsTheToneWithinTolerance) {
  const auto& c = GetParam();
  // The length in samples is duration times rate: 0.25 s at 8000 Hz gives 2000 samples.
  auto signal = sine(c.hz, c.rate, std::size_t(c.seconds * c.rate), c.amplitude, 0.3);
  const auto hiss = noise(signal.size(), 7, c.noiseAmplitude);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += hiss[i];
  EXPECT_NEAR(toneFrequency(signal, c.rate), c.hz, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Signals, ToneFrequency,
                         ::testing::Values(ToneCase{1000.0, 48000, 1.0, 0.5, 0.0f, 0.01},
                                           ToneCase{440.0, 44100, 1.0, 0.5, 0.0f, 0.01},
                                           ToneCase{997.3, 48000, 1.0, 0.01, 0.0f, 0.01},
                                           ToneCase{50.0, 48000, 1.0, 0.5, 0.0f, 0.05},
                                           ToneCase{15000.25, 48000, 1.0, 0.5, 0.0f, 0.01},
                                           ToneCase{1000.0, 48000, 1.0, 0.5, 0.1f, 0.1},
                                           ToneCase{1234.5, 8000, 0.25, 0.5, 0.0f, 0.1}),
                         [](const auto& info) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores, so int() drops the fraction: 997.3 Hz at 48000 becomes
                           // "997Hz_48000_quiet". The two 1000 Hz cases differ only by "_noisy".
                           const auto& c = info.param;
                           return std::to_string(int(c.hz)) + "Hz_" + std::to_string(c.rate) +
                                  (c.noiseAmplitude > 0 ? "_noisy" : "") + (c.amplitude < 0.1 ? "_quiet" : "");
                         });

// Zero stands for "no tone found". Eight samples at 48000 Hz are a sixth of one 1000 Hz period,
// too little to measure.
TEST(ToneFrequencyEdges, SilenceAndTooShortGiveZero) {
  EXPECT_EQ(toneFrequency(std::vector<float>(48000, 0.0f), 48000), 0.0);
  EXPECT_EQ(toneFrequency(sine(1000, 48000, 8), 48000), 0.0);
}

// The 3000 Hz tone has a tenth of the amplitude, 20 dB less, so the full search settles on 1000
// Hz. Only a range that leaves 1000 Hz out brings up the weaker one.
TEST(ToneFrequencyEdges, RangeSelectsTheWeakerTone) {
  auto signal = sine(1000, 48000, 48000, 0.5);
  const auto weak = sine(3000, 48000, 48000, 0.05);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] += weak[i];
  EXPECT_NEAR(toneFrequency(signal, 48000), 1000.0, 0.01);
  EXPECT_NEAR(toneFrequency(signal, 48000, 2000.0, 4000.0), 3000.0, 0.01);
}

struct LevelCase {
  double amplitude;
  // 20 * log10(amplitude / sqrt(2)): for 0.5 that is -6.0206 - 3.0103 = -9.0309.
  double expectedDb;
};

class RmsLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RmsLevel, SineLevelIsAmplitudeMinusThreeDb) {
  // One second holds exactly 1000 periods, so no partial period shifts the RMS.
  const auto signal = sine(1000, 48000, 48000, GetParam().amplitude);
  EXPECT_NEAR(rmsDb(signal), GetParam().expectedDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, RmsLevel,
                         ::testing::Values(LevelCase{1.0, -3.0103}, LevelCase{0.5, -9.0309},
                                           LevelCase{0.1, -23.0103}, LevelCase{0.001, -63.0103}),
                         [](const auto& info) { return "Amplitude" + std::to_string(int(info.param.amplitude * 1000)) + "m"; });

// Compared with EXPECT_EQ because the difference of two infinities is NaN, which no tolerance
// accepts. An empty signal counts as silence.
TEST(RmsLevelEdges, SilenceIsMinusInfinity) {
  EXPECT_EQ(rmsDb(std::vector<float>(100, 0.0f)), -INFINITY);
  EXPECT_EQ(rmsDb(std::vector<float>{}), -INFINITY);
}

TEST(RmsLevelEdges, LevelPerChannel) {
  Wave wave{48000, 2, {}};
  const auto left = sine(1000, 48000, 48000, 1.0);
  // Samples are interleaved left, right. The right channel is a tenth of the left, so its level
  // must read 20 dB lower: -23.0103.
  for (float x : left) {
    wave.samples.push_back(x);
    wave.samples.push_back(x * 0.1f);
  }
  const auto levels = channelRmsDb(wave);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], -3.0103, 0.01);
  EXPECT_NEAR(levels[1], -23.0103, 0.01);
  EXPECT_NEAR(peakDb(left), 0.0, 0.01);
}

class CorrelationLag : public ::testing::TestWithParam<long> {};

// recording[n + lag] == reference[n] for positive and negative lags.
TEST_P(CorrelationLag, FindsTheDelayOfNoise) {
  // The recording starts lag samples before the reference within the same source. With 480 it
  // starts at 9520, so reference[0] sits at recording[480]; with -2500 it starts at 12500 and
  // lacks the reference's first 2500 samples. Lags must stay within -4000 to 10000 to remain
  // inside the 30000 source samples.
  const long lag = GetParam();
  const auto source = noise(30000, 11);
  const std::size_t length = 12000;
  const std::size_t refStart = 10000;
  std::vector<float> reference(source.begin() + refStart, source.begin() + refStart + length);
  std::vector<float> recording(source.begin() + long(refStart) - lag, source.begin() + long(refStart) - lag + 16000);
  const auto result = crossCorrelate(reference, recording);
  EXPECT_EQ(result.lag, lag);
  // The peak is 1 even for negative lags, so it must be normalised over the overlapping part
  // alone.
  EXPECT_NEAR(result.peak, 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Lags, CorrelationLag, ::testing::Values(0L, 1L, 480L, 3999L, -1L, -2500L),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name, so the sign is spelled
                           // out: -2500 becomes "Minus2500".
                           return (info.param < 0 ? "Minus" : "Plus") + std::to_string(std::abs(info.param));
                         });

TEST(CorrelationEdges, ScaledAndInvertedCopies) {
  const auto reference = noise(4800, 3);
  std::vector<float> recording(6000, 0.0f);
  // A gain of 0.25 must not lower the peak, since the correlation is normalised.
  for (std::size_t i = 0; i < reference.size(); ++i) recording[i + 700] = reference[i] * 0.25f;
  const auto scaled = crossCorrelate(reference, recording);
  EXPECT_EQ(scaled.lag, 700);
  EXPECT_NEAR(scaled.peak, 1.0, 1e-6);

  // An inverted copy correlates at -1 at lag 700. The low peak expected here shows that the search
  // takes the largest signed value, not the largest magnitude.
  for (auto& x : recording) x = -x;
  EXPECT_LT(crossCorrelate(reference, recording).peak, 0.1);
}

TEST(CorrelationEdges, UnrelatedNoiseCorrelatesWeakly) {
  EXPECT_LT(crossCorrelate(noise(4800, 1), noise(9600, 2)).peak, 0.1);
}

TEST(CorrelationEdges, MaxLagLimitsTheSearch) {
  const auto source = noise(20000, 5);
  std::vector<float> reference(source.begin() + 5000, source.begin() + 10000);
  // The true match lies at lag 5000, outside the limit of 1000, so only chance correlation is
  // left; the unlimited search below finds it.
  const auto result = crossCorrelate(reference, source, 1000L);
  EXPECT_LE(std::abs(result.lag), 1000);
  EXPECT_LT(result.peak, 0.1);
  EXPECT_EQ(crossCorrelate(reference, source).lag, 5000);
}

// Without energy there is nothing to normalise by; the result must be 0, not NaN.
TEST(CorrelationEdges, EmptyOrSilentInputGivesNoPeak) {
  EXPECT_EQ(crossCorrelate({}, noise(100, 1)).peak, 0.0);
  EXPECT_EQ(crossCorrelate(std::vector<float>(100, 0.0f), noise(100, 1)).peak, 0.0);
}

TEST(Onset, FirstSampleAtTheThreshold) {
  std::vector<float> signal(1000, 0.0f);
  signal[300] = 0.001f;  // -60 dB: below a -40 dB threshold
  // Negative on purpose: the threshold applies to the magnitude.
  signal[600] = -0.02f;  // -34 dB
  EXPECT_EQ(onsetIndex(signal), std::optional<std::size_t>(600));
  EXPECT_EQ(onsetIndex(signal, -70.0), std::optional<std::size_t>(300));
  EXPECT_EQ(onsetIndex(std::vector<float>(1000, 0.0f)), std::nullopt);
}

TEST(Onset, FrameOfTheFirstLoudChannel) {
  Wave wave{48000, 2, std::vector<float>(2000, 0.0f)};
  // Index 1401 is the right channel of frame 700. The result counts frames, not samples, and one
  // loud channel is enough.
  wave.samples[2 * 700 + 1] = 0.5f;
  EXPECT_EQ(onsetFrame(wave), std::optional<std::size_t>(700));
}
