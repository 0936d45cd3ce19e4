// The transport measurements (clicks, silences, dips, click arrivals) on
// signals whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "TransportAnalysis.h"
#include "Wave.h"

using namespace va::test;

namespace {

constexpr unsigned kRate = 48000;
constexpr double kHz = 440.0, kAmplitude = 0.5;

// A steady stereo tone whose frames [from, to) are scaled by `gain`.
Wave toneWith(std::size_t frames, std::size_t from, std::size_t to, float gain) {
  Wave wave = makeTone(kHz, kRate, 2, frames, kAmplitude);
  for (std::size_t f = from; f < to && f < frames; ++f)
    for (unsigned c = 0; c < 2; ++c) wave.samples[f * 2 + c] *= gain;
  return wave;
}

// The frame of a peak of the tone near `near`: a cut there is the worst.
std::size_t peakNear(std::size_t near) {
  const double period = kRate / kHz;
  return std::size_t(std::round((std::floor(double(near) / period) + 0.25) * period));
}

}  // namespace

TEST(TransportAnalysis, ASteadyToneHasNoClickSilenceOrDip) {
  const Wave tone = makeTone(kHz, kRate, 2, kRate, kAmplitude);
  const ToneFigures f = measureTone(tone, kAmplitude, kHz);
  EXPECT_NEAR(f.worstRatio, 1.0, 0.001);
  EXPECT_TRUE(f.clicks.empty());
  EXPECT_TRUE(f.silences.empty());
  EXPECT_TRUE(f.dips.empty());
  EXPECT_NEAR(steadyRms(tone), kAmplitude / std::sqrt(2.0), 0.01);
}

TEST(TransportAnalysis, ACutAtAPeakIsAClickAndTheGapIsMeasuredToTheFrame) {
  // Silence from a peak for 110 ms, then the tone again from that peak: two
  // full-amplitude steps, each about 17 times the tone's own.
  const std::size_t cut = peakNear(kRate / 2), gap = kRate * 110 / 1000;
  const Wave wave = toneWith(kRate * 3 / 2, cut, cut + gap, 0.0f);
  const ToneFigures f = measureTone(wave, kAmplitude, kHz);
  const double full = kAmplitude / toneStep(kAmplitude, kHz, kRate);
  EXPECT_NEAR(f.worstRatio, full, 0.2);
  ASSERT_EQ(f.clicks.size(), 2u);
  EXPECT_EQ(f.clicks[0].frame, cut);
  EXPECT_EQ(f.clicks[1].frame, cut + gap);
  ASSERT_EQ(f.silences.size(), 1u);
  // A sine's samples near its zero crossing are quiet too: a frame each side.
  EXPECT_NEAR(double(f.silences[0].start), double(cut), 1.0);
  EXPECT_NEAR(f.silences[0].ms(kRate), 110.0, 0.05);
  EXPECT_TRUE(f.dips.empty()) << describe(f, kRate);
}

TEST(TransportAnalysis, ALowStretchIsADipNotASilence) {
  struct Case {
    float gain;
    std::size_t frames;
    bool dip;
  };
  // Below half the level for 20 ms: a dip; at 0.6 of it, or for only a
  // millisecond, none.
  for (const Case c : {Case{0.3f, kRate / 50, true}, Case{0.6f, kRate / 50, false}, Case{0.1f, kRate / 1000, false}}) {
    SCOPED_TRACE(c.gain);
    const std::size_t from = kRate / 2;
    const ToneFigures f = measureTone(toneWith(kRate, from, from + c.frames, c.gain), kAmplitude, kHz, 100.0);
    EXPECT_TRUE(f.silences.empty());
    ASSERT_EQ(f.dips.size(), c.dip ? 1u : 0u) << describe(f, kRate);
    if (c.dip) EXPECT_NEAR(f.dips[0].ms(kRate), 20.0, 5.0);
  }
}

TEST(TransportAnalysis, SilenceAroundTheSoundAndAWindowOfTheRecordingAreNotGaps) {
  // A player starts late and ends early; the pause between two windows is
  // the windows' edges, not a gap.
  Wave wave = toneWith(2 * kRate, 0, kRate / 4, 0.0f);
  const std::size_t end = peakNear(kRate * 7 / 4);
  for (std::size_t f = end; f < 2 * kRate; ++f) wave.samples[2 * f] = wave.samples[2 * f + 1] = 0.0f;
  EXPECT_TRUE(measureTone(wave, kAmplitude, kHz).silences.empty());
  const ToneFigures window = measureTone(wave, kAmplitude, kHz, 1.5, kRate, 2 * kRate);
  EXPECT_TRUE(window.silences.empty());
  ASSERT_EQ(window.clicks.size(), 1u);
  EXPECT_EQ(window.clicks[0].frame, end);
}

TEST(TransportAnalysis, ClickArrivalsThroughRateChangesAgainstTheirPlaces) {
  // Clicks every 100 ms of input, played at 1.0, then 2.0 from input frame
  // 48000, then 0.5 from 96000: output places by the piecewise mapping.
  const std::vector<RateSegment> rates = {{0, 1.0}, {48000, 2.0}, {96000, 0.5}};
  EXPECT_DOUBLE_EQ(outputFrameOf(24000, rates), 24000);
  EXPECT_DOUBLE_EQ(outputFrameOf(72000, rates), 48000 + 12000);
  EXPECT_DOUBLE_EQ(outputFrameOf(100800, rates, 10), 48000 + 24000 + 9600 + 10);

  std::vector<double> expected;
  Wave played{kRate, 2, std::vector<float>(2 * 200000, 0.0f)};
  for (double input = 2400; input < 144000; input += 4800) {
    const double at = outputFrameOf(input, rates, 300);
    expected.push_back(at);
    // Each click lands 3 frames late, as a small latency would put it.
    const std::size_t frame = std::size_t(at) + 3;
    played.samples[2 * frame] = played.samples[2 * frame + 1] = 0.8f;
  }
  EXPECT_EQ(clickArrivals(played).size(), expected.size());
  const ArrivalMatch match = matchArrivals(clickArrivals(played), expected, 96);
  EXPECT_EQ(match.matched, expected.size());
  EXPECT_TRUE(match.missing.empty());
  EXPECT_EQ(match.extra, 0u);
  EXPECT_DOUBLE_EQ(match.worstErrorFrames, 3.0);

  // One click lost and one heard twice.
  Wave faulty = played;
  const auto lost = std::size_t(expected[5]) + 3, twice = std::size_t(expected[9]) + 3 + 2400;
  faulty.samples[2 * lost] = faulty.samples[2 * lost + 1] = 0.0f;
  faulty.samples[2 * twice] = faulty.samples[2 * twice + 1] = 0.8f;
  const ArrivalMatch bad = matchArrivals(clickArrivals(faulty), expected, 96);
  EXPECT_EQ(bad.missing, std::vector<std::size_t>{5});
  EXPECT_EQ(bad.extra, 1u);
}
