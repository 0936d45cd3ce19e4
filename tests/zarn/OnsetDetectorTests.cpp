#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "OnsetDetector.h"

namespace {

constexpr int kHop = 512;

// A stream of hops for one or two channels, fed to a detector hop by hop;
// the detector's look-back of history stays in front of each hop.
class HopStream {
 public:
  static constexpr int kHistory = TOnsetDetector::kLookBack + 1;

  explicit HopStream(int channels, int hop = kHop)
      : _channels(channels), _hop(hop), _samples(channels, std::vector<float>(kHistory + hop, 0.0f)) {}

  // Feeds the hop `fill` writes (channel, sample -> value); true on an onset,
  // with `onsetAt` counted from the hop's first sample.
  template <typename Fill>
  bool next(TOnsetDetector& detector, Fill fill, int& onsetAt) {
    const float* starts[2];
    for (int c = 0; c < _channels; ++c) {
      std::vector<float>& x = _samples[c];
      std::copy(x.begin() + _hop, x.end(), x.begin());
      for (int i = 0; i < _hop; ++i) x[kHistory + i] = fill(c, _at + i);
      starts[c] = x.data() + kHistory;
    }
    _at += _hop;
    return detector.Detect(starts, _channels, onsetAt);
  }

 private:
  int _channels;
  int _hop;
  int _at = 0;
  std::vector<std::vector<float>> _samples;
};

float quietSine(int, int t) { return static_cast<float>(0.01 * std::sin(0.05 * t)); }

}  // namespace

// A step in steady quiet sound is found at its own sample, wherever it is
// in the hop (its first sample included, whose difference reaches back
// into the hop before), also in a hop of five blocks, whose blocks are not
// all summed four at a time.
TEST(OnsetDetector, FindsAStepAtItsSample) {
  struct Case {
    int hop;
    int place;
  };
  for (const Case& c : {Case{kHop, 0}, Case{kHop, 1}, Case{kHop, 100}, Case{kHop, 511}, Case{320, 100},
                        Case{320, 260}, Case{320, 319}}) {
    SCOPED_TRACE(testing::Message() << "hop " << c.hop << ", step at " << c.place);
    TOnsetDetector detector(c.hop);
    HopStream stream(1, c.hop);
    int onsetAt = -1;
    for (int hop = 0; hop < 4; ++hop) stream.next(detector, quietSine, onsetAt);
    const int step = 4 * c.hop + c.place;
    EXPECT_TRUE(stream.next(detector, [&](int ch, int t) { return quietSine(ch, t) + (t >= step ? 0.5f : 0.0f); }, onsetAt));
    EXPECT_EQ(onsetAt, c.place);
  }
}

// Steady sound has no onsets once it runs; the start of sound after
// silence is one.
TEST(OnsetDetector, SteadySoundHasNoneAfterItsStart) {
  TOnsetDetector detector(kHop);
  HopStream stream(1);
  int onsetAt = 0;
  EXPECT_FALSE(stream.next(detector, [](int, int) { return 0.0f; }, onsetAt)) << "silence";
  EXPECT_TRUE(stream.next(detector, quietSine, onsetAt)) << "the start of sound";
  for (int hop = 0; hop < 20; ++hop) EXPECT_FALSE(stream.next(detector, quietSine, onsetAt)) << hop;
}

// The rule: eight times the background, the mean energy of the blocks
// before (up to two blocks before the one tested), and above a floor of
// about -80 dB per sample.
TEST(OnsetDetector, NeedsEightTimesTheBackgroundAndTheFloor) {
  struct Case {
    double rise;  // in energy
    float level;  // of the steady hops before
    bool onset;
  };
  for (const Case& c : {Case{7.0, 0.01f, false}, Case{9.0, 0.01f, true}, Case{100.0, 1e-7f, false}}) {
    SCOPED_TRACE(c.rise);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    int onsetAt = 0;
    auto alternating = [](float a) { return [a](int, int t) { return (t % 2 ? -a : a); }; };
    for (int hop = 0; hop < 4; ++hop) stream.next(detector, alternating(c.level), onsetAt);
    EXPECT_EQ(stream.next(detector, alternating(c.level * static_cast<float>(std::sqrt(c.rise))), onsetAt), c.onset);
  }
}

// A note that rises over 8 ms is found where it begins, within one run of
// 32 samples, not where its rise ends; also when it begins in the hop before
// the one where it is found, or over a louder tone.
TEST(OnsetDetector, ARiseIsFoundWhereItBegins) {
  struct Case {
    int begin;       // sample of the stream
    float tone;      // amplitude of the tone under it
  };
  for (const Case& c : {Case{4 * kHop + 200, 0.01f}, Case{4 * kHop - 150, 0.01f}, Case{4 * kHop + 37, 0.1f}}) {
    SCOPED_TRACE(c.begin);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    auto signal = [&](int, int t) {
      const double rise = std::clamp((t - c.begin) / 384.0, 0.0, 1.0);
      return static_cast<float>(c.tone * std::sin(0.05 * t) + 0.5 * rise * std::sin(0.2 * t));
    };
    int onsetAt = 0;
    // The tone's own start first.
    for (int hop = 0; hop < 3; ++hop) stream.next(detector, signal, onsetAt);
    int hop = 3;
    while (hop < 6 && !stream.next(detector, signal, onsetAt)) ++hop;
    ASSERT_LT(hop, 6) << "the rise is no onset";
    const int begin = c.begin - hop * kHop;
    EXPECT_GE(onsetAt, begin - 32);
    EXPECT_LE(onsetAt, begin + 32);
  }
}

// A bright note that rises over 16 ms under a held lower tone: the first
// milliseconds of its rise lie below the tone's first difference, not below
// its second. It is found within 24 samples of where it begins (the first
// difference alone finds it about 45 samples late), also when it begins in
// the hop before the one where it is found.
TEST(OnsetDetector, ARiseUnderAHeldLowerToneIsFoundWhereItBegins) {
  for (int begin : {4 * kHop + 100, 4 * kHop + 350, 4 * kHop - 100}) {
    SCOPED_TRACE(begin);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    auto signal = [&](int, int t) {
      const double rise = std::clamp((t - begin) / 768.0, 0.0, 1.0);
      return static_cast<float>(0.3 * std::sin(0.05 * t) + 0.5 * rise * std::sin(0.5 * t));
    };
    int onsetAt = 0;
    // The tone's own start first.
    for (int hop = 0; hop < 3; ++hop) stream.next(detector, signal, onsetAt);
    int hop = 3;
    while (hop < 6 && !stream.next(detector, signal, onsetAt)) ++hop;
    ASSERT_LT(hop, 6) << "the rise is no onset";
    EXPECT_NEAR(hop * kHop + onsetAt, begin, 24);
  }
}

// A bass note under hi-hat-like noise raises the high-pass energy by next
// to nothing: the plain energy finds it, where it begins. The same noise
// alone has no onset once it runs.
TEST(OnsetDetector, ABassNoteUnderNoiseIsFoundByItsPlainEnergy) {
  const int begin = 6 * kHop + 300;
  for (bool note : {false, true}) {
    SCOPED_TRACE(note);
    TOnsetDetector detector(kHop);
    HopStream stream(1);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    std::vector<float> hiss(12 * kHop);
    for (float& x : hiss) x = uniform(generator);
    auto signal = [&](int, int t) {
      const double rise = note ? std::clamp((t - begin) / 96.0, 0.0, 1.0) : 0.0;
      return hiss[t] + static_cast<float>(0.3 * rise * std::sin(2 * 3.141592653589793 * 55.0 * (t - begin) / 48000));
    };
    std::vector<int> found;
    for (int hop = 0; hop < 12; ++hop) {
      int onsetAt = 0;
      if (stream.next(detector, signal, onsetAt) && hop > 0) found.push_back(hop * kHop + onsetAt);
    }
    if (!note) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // A low note's energy swells over more than a hop: it may be found again
    // while it rises, which the grain placer takes as the same onset.
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found[0], begin, 64);
    for (int at : found) EXPECT_LT(at - found[0], 1024);
  }
}

// Onsets 25 ms apart are two, each at its own sample.
TEST(OnsetDetector, CloseOnsetsAreFoundApart) {
  TOnsetDetector detector(kHop);
  HopStream stream(1);
  const int first = 4 * kHop + 100, second = first + 1200;
  auto clicks = [&](int c, int t) { return quietSine(c, t) + (t == first || t == second ? 0.5f : 0.0f); };
  std::vector<int> found;
  for (int hop = 0; hop < 10; ++hop) {
    int onsetAt = 0;
    if (stream.next(detector, clicks, onsetAt)) found.push_back(hop * kHop + onsetAt);
  }
  // The sine's first difference is at its sample 1.
  EXPECT_EQ(found, (std::vector<int>{1, first, second})) << "the start of sound, then the two clicks";
}

// The channels' energies add: an onset in one channel of two counts; Reset
// forgets the hops before.
TEST(OnsetDetector, ChannelsAddAndResetForgets) {
  TOnsetDetector detector(kHop);
  HopStream stream(2);
  int onsetAt = 0;
  for (int hop = 0; hop < 4; ++hop) stream.next(detector, quietSine, onsetAt);
  EXPECT_TRUE(stream.next(detector, [](int c, int t) { return c == 1 ? 0.3f * quietSine(c, t) * 100 : quietSine(c, t); },
                          onsetAt));

  TOnsetDetector loud(kHop);
  HopStream again(1);
  auto level = [](int, int t) { return static_cast<float>(0.2 * std::sin(0.3 * t)); };
  for (int hop = 0; hop < 4; ++hop) again.next(loud, level, onsetAt);
  EXPECT_FALSE(again.next(loud, level, onsetAt));
  loud.Reset();
  EXPECT_TRUE(again.next(loud, level, onsetAt)) << "after Reset the same hop is the start of sound";
}
