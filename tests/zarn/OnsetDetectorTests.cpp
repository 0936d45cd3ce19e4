#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OnsetDetector.h"

namespace {

constexpr int kHop = 512;

// A stream of hops for one or two channels, fed to a detector hop by hop;
// one sample of history stays in front of each hop.
class HopStream {
 public:
  explicit HopStream(int channels) : _channels(channels), _samples(channels, std::vector<float>(kHop + 1, 0.0f)) {}

  // Feeds the hop `fill` writes (channel, sample -> value); true on an onset.
  template <typename Fill>
  bool next(TOnsetDetector& detector, Fill fill, int& peakAt) {
    const float* starts[2];
    for (int c = 0; c < _channels; ++c) {
      std::vector<float>& x = _samples[c];
      x[0] = x[kHop];
      for (int i = 0; i < kHop; ++i) x[i + 1] = fill(c, _at + i);
      starts[c] = x.data() + 1;
    }
    _at += kHop;
    return detector.Detect(starts, _channels, peakAt);
  }

 private:
  int _channels;
  int _at = 0;
  std::vector<std::vector<float>> _samples;
};

float quietSine(int, int t) { return static_cast<float>(0.01 * std::sin(0.05 * t)); }

}  // namespace

// A step in steady quiet sound is found at its own sample, wherever it is
// in the hop (its first sample included, whose difference reaches back
// into the hop before).
TEST(OnsetDetector, FindsAStepAtItsSample) {
  for (int place : {0, 1, 100, 511}) {
    SCOPED_TRACE(place);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    int peakAt = -1;
    for (int hop = 0; hop < 4; ++hop) stream.next(detector, quietSine, peakAt);
    const int step = 4 * kHop + place;
    EXPECT_TRUE(stream.next(detector, [&](int c, int t) { return quietSine(c, t) + (t >= step ? 0.5f : 0.0f); }, peakAt));
    EXPECT_EQ(peakAt, place);
  }
}

// Steady sound has no onsets once it runs; the start of sound after
// silence is one.
TEST(OnsetDetector, SteadySoundHasNoneAfterItsStart) {
  TOnsetDetector detector(kHop);
  HopStream stream(1);
  int peakAt = 0;
  EXPECT_FALSE(stream.next(detector, [](int, int) { return 0.0f; }, peakAt)) << "silence";
  EXPECT_TRUE(stream.next(detector, quietSine, peakAt)) << "the start of sound";
  for (int hop = 0; hop < 20; ++hop) EXPECT_FALSE(stream.next(detector, quietSine, peakAt)) << hop;
}

// The rule: ten times the mean energy of the three hops before, and above
// a floor of about -80 dB per sample.
TEST(OnsetDetector, NeedsTenTimesTheEnergyBeforeAndTheFloor) {
  struct Case {
    double rise;  // in energy
    float level;  // of the steady hops before
    bool onset;
  };
  for (const Case& c : {Case{9.0, 0.01f, false}, Case{11.0, 0.01f, true}, Case{100.0, 1e-7f, false}}) {
    SCOPED_TRACE(c.rise);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    int peakAt = 0;
    auto alternating = [](float a) { return [a](int, int t) { return (t % 2 ? -a : a); }; };
    for (int hop = 0; hop < 4; ++hop) stream.next(detector, alternating(c.level), peakAt);
    EXPECT_EQ(stream.next(detector, alternating(c.level * static_cast<float>(std::sqrt(c.rise))), peakAt), c.onset);
  }
}

// The channels' energies add: an onset in one channel of two counts; Reset
// forgets the hops before.
TEST(OnsetDetector, ChannelsAddAndResetForgets) {
  TOnsetDetector detector(kHop);
  HopStream stream(2);
  int peakAt = 0;
  for (int hop = 0; hop < 4; ++hop) stream.next(detector, quietSine, peakAt);
  EXPECT_TRUE(stream.next(detector, [](int c, int t) { return c == 1 ? 0.3f * quietSine(c, t) * 100 : quietSine(c, t); },
                          peakAt));

  TOnsetDetector loud(kHop);
  HopStream again(1);
  auto level = [](int, int t) { return static_cast<float>(0.2 * std::sin(0.3 * t)); };
  for (int hop = 0; hop < 4; ++hop) again.next(loud, level, peakAt);
  EXPECT_FALSE(again.next(loud, level, peakAt));
  loud.Reset();
  EXPECT_TRUE(again.next(loud, level, peakAt)) << "after Reset the same hop is the start of sound";
}
