#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "GrainPlacer.h"
#include "StretchMath.h"

namespace {

constexpr int kHop = TGrainPlacer::kHop;
constexpr int kFrameSize = TGrainPlacer::kFrameSize;
const double kFactors[] = {0.5, 0.75, 0.8, 1.0, 1 / 0.9, 1.25, 1.5, 2.0};

// A placer driven as the stretcher drives it, with the input and output
// counts kept beside it.
struct Timeline {
  explicit Timeline(double factor) : placer(static_cast<float>(factor)) {}

  // Completes one frame; returns its grain.
  TGrainPlacer::TGrain frame(bool onset = false, int onsetAt = 0) {
    released = next;
    count = placer.NextOutputCount();
    const TGrainPlacer::TGrain grain = placer.Place(onset, onsetAt);
    next += count;
    input += kHop;
    return grain;
  }

  TGrainPlacer placer;
  long long input = kHop;  // input frames given when the next frame completes
  long long released = 0;  // output frames released before the current frame
  long long next = 0;
  int count = 0;
};

}  // namespace

// The placer's inline rounding must give lround's result: halves away from
// zero, the doubles either side of a half, and the ends of int's range.
TEST(GrainPlacer, RoundingMatchesLround) {
  std::vector<double> values = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 1e-300, -1e-300,
                                INT_MAX - 0.5000001, INT_MIN + 0.5, static_cast<double>(INT_MIN), INT_MIN - 0.4};
  for (int whole = -3000; whole <= 3000; ++whole)
    for (double part : {0.0, 0.25, 0.5, 0.75}) {
      const double x = whole + part;
      values.insert(values.end(), {x, std::nextafter(x, -1e9), std::nextafter(x, 1e9)});
    }
  for (double big : {1048576.5, 8388607.5, 1073741823.5, -1073741824.5})
    values.insert(values.end(), {big, std::nextafter(big, 0.0), std::nextafter(big, 2 * big)});
  // mingw-w64's 64-bit lround gives +-1 for the doubles just inside +-0.5;
  // the C standard, glibc and the 32-bit build give 0.
  const auto lround = [](double x) { return std::fabs(x) < 0.5 ? 0L : std::lround(x); };
  for (const double x : values) EXPECT_EQ(zarn_math::roundHalfAway(x), lround(x)) << x;
}

TEST(GrainPlacer, LatencyAndReducedStretchPerFactor) {
  struct Case {
    double factor;
    int latency;
    float reduced;
  };
  for (const Case& c : {Case{0.5, 1792, 0.5f}, Case{1.0, 1536, 1.0f}, Case{1.5, 2304, 0.75f}, Case{2.0, 3072, 1.0f},
                        Case{0.8, 1638, 0.8f}}) {
    SCOPED_TRACE(c.factor);
    TGrainPlacer placer(static_cast<float>(c.factor));
    EXPECT_EQ(placer.Latency(), c.latency);
    EXPECT_EQ(placer.ReducedStretch(), c.reduced);
    EXPECT_DOUBLE_EQ(placer.Hop(), static_cast<float>(c.factor) * 512.0);
  }
}

// Every count is floor(hop) or one more; any run of counts sums to the
// frames times hop, to within the carried fraction; OutputCountFor
// foretells exactly what the frames then release.
TEST(GrainPlacer, CountsCarryTheFractionAndAreForetold) {
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    TGrainPlacer placer(static_cast<float>(factor));
    const double hop = placer.Hop();
    long long total = 0;
    for (int run : {1, 7, 100}) {
      const long long foretold = placer.OutputCountFor(run);
      long long sum = 0;
      for (int k = 0; k < run; ++k) {
        const int count = placer.NextOutputCount();
        placer.Place(false, 0);
        EXPECT_TRUE(count == std::floor(hop) || count == std::floor(hop) + 1) << count;
        sum += count;
      }
      EXPECT_EQ(sum, foretold);
      total += sum;
    }
    EXPECT_LE(std::fabs(static_cast<double>(total) - 108 * hop), 1.0);
  }
}

// Steady sound: each grain's centre (its frame's sample N/2) lands at
// factor x that input frame + latency, to within the carried fraction and
// the rounding of the steady offset, and grains sit one count apart.
TEST(GrainPlacer, SteadyGrainsSitAtFactorTimesInputPlusLatency) {
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    Timeline t(factor);
    const double f = t.placer.Factor();
    int previousCount = static_cast<int>(std::lround(t.placer.Hop()));
    for (int k = 0; k < 200; ++k) {
      const long long centre = t.input - kFrameSize / 2;
      const TGrainPlacer::TGrain grain = t.frame();
      EXPECT_FALSE(grain.phaseReset);
      EXPECT_EQ(grain.spacing, previousCount) << k;
      const double landed = static_cast<double>(t.released + grain.offset + kFrameSize / 2);
      ASSERT_NEAR(landed, f * static_cast<double>(centre) + t.placer.Latency(), 1.5) << k;
      previousCount = t.count;
    }
  }
}

// An onset anywhere in the newest hop lands exactly where factor x its
// input frame + latency says, in each of the frames that hold it (plain
// copies); afterwards the grains glide back by at most a quarter hop per
// frame.
TEST(GrainPlacer, AnOnsetLandsAtItsPlaceAndTheGrainsGlideBack) {
  for (double factor : kFactors)
    for (int at : {kFrameSize - kHop, kFrameSize - 200, kFrameSize - 1}) {
      SCOPED_TRACE(testing::Message() << factor << " at " << at);
      Timeline t(factor);
      const double f = t.placer.Factor();
      for (int k = 0; k < 10; ++k) t.frame();
      const long long onsetInput = t.input - kFrameSize + at;
      const double wanted = f * static_cast<double>(onsetInput) + t.placer.Latency();
      for (int k = 0; k < TGrainPlacer::kOnsetFrames; ++k) {
        const TGrainPlacer::TGrain grain = k == 0 ? t.frame(true, at) : t.frame();
        EXPECT_TRUE(grain.phaseReset) << k;
        EXPECT_NEAR(static_cast<double>(t.released + grain.offset + at - k * kHop), wanted, 1.0) << k;
      }
      int previous = t.frame().offset;
      for (int k = 0; k < 40; ++k) {
        const int step = std::max(1, t.count / 4);
        const int offset = t.frame().offset;
        EXPECT_LE(std::abs(offset - previous), step) << k;
        previous = offset;
      }
      const TGrainPlacer::TGrain settled = t.frame();
      EXPECT_NEAR(static_cast<double>(t.released + settled.offset + kFrameSize / 2),
                  f * static_cast<double>(t.input - kHop - kFrameSize / 2) + t.placer.Latency(), 1.5);
    }
}

// An onset found again less than kOnsetRefractory input frames after the
// last (the same sound still rising) keeps the alignment on the first: its
// frames land as if it had not been found. One found that far after or
// farther is aligned anew and lands at its own place. An onset may begin in
// the hop before the newest, up to the detector's look-back.
TEST(GrainPlacer, AnOnsetSoonAfterAnotherKeepsTheFirstAlignment) {
  for (double factor : kFactors)
    for (int first : {kFrameSize - kHop - 700, kFrameSize - 300}) {
      SCOPED_TRACE(testing::Message() << factor << " first at " << first);
      auto run = [&](bool again, int gap) {
        Timeline t(factor);
        for (int k = 0; k < 10; ++k) t.frame();
        // Where each grain starts in the output.
        std::vector<long long> places;
        const TGrainPlacer::TGrain a = t.frame(true, first);
        places.push_back(t.released + a.offset);
        // The next frame finds one `gap` input frames after the first.
        const TGrainPlacer::TGrain b = t.frame(again, first - kHop + gap);
        places.push_back(t.released + b.offset);
        for (int k = 0; k < 6; ++k) {
          const TGrainPlacer::TGrain g = t.frame();
          places.push_back(t.released + g.offset);
        }
        return places;
      };
      const auto alone = run(false, 0);
      EXPECT_EQ(run(true, 300), alone) << "300 frames after";
      EXPECT_EQ(run(true, TGrainPlacer::kOnsetRefractory - 1), alone);
      // Aligned anew: the second onset lands at factor x its input + latency.
      Timeline t(factor);
      for (int k = 0; k < 10; ++k) t.frame();
      t.frame(true, first);
      const int at = first - kHop + TGrainPlacer::kOnsetRefractory + 200;
      if (at >= kFrameSize) continue;
      const long long onsetInput = t.input - kFrameSize + at;
      const TGrainPlacer::TGrain b = t.frame(true, at);
      EXPECT_NEAR(static_cast<double>(t.released + b.offset + at),
                  t.placer.OutputOf(onsetInput), 1.0);
    }
}

// Through factor changes (set between frames, anywhere in the hop) every
// steady grain's centre stays on the time line, and the output held back
// reaches the new factor's latency within a few frames: the counts carry
// the glide, not the grains.
TEST(GrainPlacer, FactorChangesKeepTheGrainsOnTheTimeLine) {
  struct Step {
    long long at;  // input frames given when the factor changes
    float factor;
  };
  Timeline t(1.0);
  const Step steps[] = {{20011, 2.0f}, {30500, 0.5f}, {41000, 1.25f}, {52001, 0.8f}};
  std::size_t next = 0;
  for (int k = 0; k < 140; ++k) {
    // Frames complete when t.input input frames are given; a change made
    // before that, at some earlier input frame, applies from there.
    if (next < std::size(steps) && t.input > steps[next].at) {
      t.placer.SetFactor(steps[next].factor, steps[next].at);
      ++next;
    }
    const long long centre = t.input - kFrameSize / 2;
    const TGrainPlacer::TGrain grain = t.frame();
    const double landed = static_cast<double>(t.released + grain.offset + kFrameSize / 2);
    ASSERT_NEAR(landed, t.placer.OutputOf(centre), 1.5) << "frame " << k;
    ASSERT_GE(grain.offset, 0);
    ASSERT_LE(grain.offset, TGrainPlacer::MaxOffset());
  }
  EXPECT_EQ(next, std::size(steps));
  // Held back: where the next input frame lands, past the next output frame.
  EXPECT_NEAR(t.placer.OutputOf(t.input - kHop) - static_cast<double>(t.next), t.placer.Latency(), 1.0);
  EXPECT_DOUBLE_EQ(t.placer.OutputOf(20011 + 1000), t.placer.OutputOf(20011) + 2.0 * 1000);
}
