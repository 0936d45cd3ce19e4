// The music measures hear faults: two trivially bad stretches of a short
// piano excerpt (read at another speed, so the pitch moves; 40 ms blocks
// repeated or left out without a fade) score clearly worse than every
// engine on at least one of the measures the benchmark reports. The drums
// and bass score's bass sounds at its notes. The lag by pitch change finds
// a known delay of chords that change without an attack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MusicMetrics.h"
#include "MusicStretches.h"

namespace zarn_music {
namespace {

struct Measured {
  std::string name;
  Scores scores;
};

// Clearly worse than the worst engine: by 0.5 dB of spectral distance, by
// 5 ms at the onsets' 90th percentile, or by a tenth of the onsets matched.
testing::AssertionResult clearlyWorse(const Measured& bad, const std::vector<Measured>& engines) {
  double spectral = 0, p90 = 0, matched = 1;
  for (const Measured& e : engines) {
    spectral = std::max(spectral, e.scores.spectralDb);
    p90 = std::max(p90, e.scores.onsets.p90Ms);
    matched = std::min(matched, e.scores.onsets.matched);
  }
  const Scores& b = bad.scores;
  if (b.spectralDb >= spectral + 0.5 || b.onsets.p90Ms >= p90 + 5 || b.onsets.matched <= matched - 0.1)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << bad.name << ": spectral " << b.spectralDb << " dB (engines' worst "
                                     << spectral << "), 90th percentile " << b.onsets.p90Ms << " ms (" << p90
                                     << "), matched " << b.onsets.matched << " (" << matched << ")";
}

TEST(MusicMetric, TriviallyBadStretchesScoreWorseThanEveryEngine) {
  const Score piano = excerptOf(musicScores()[0], 5000);
  std::string why;
  const Stereo original = renderScore(piano, 1.0, why);
  if (original.frames() == 0) GTEST_SKIP() << "no rendering: " << why;
  for (double factor : {0.8, 1.5}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    const Stereo truthAudio = renderScore(piano, factor, why);
    ASSERT_GT(truthAudio.frames(), 0u) << why;
    const GroundTruth truth(original, truthAudio, factor, noteOnsetsOf(piano, factor));
    // The truth finds its own notes, and a perfect stretch would match them.
    EXPECT_GE(truth.notesFound(), 0.9);
    EXPECT_GE(truth.floorOfOnsets().matched, 0.9);
    EXPECT_GE(truth.retimedOnsets().matched, 0.9);
    // The synthesiser starts every note's sound one 64-frame block after its
    // event, at either tempo.
    EXPECT_NEAR(truth.renderDelayMs(), 64 * 1000.0 / kRate, 0.1);
    std::vector<Measured> engines;
    for (const auto& kind : zarn_bench::engineKinds()) {
      if (kind.name == "zarn-ownfft") continue;
      engines.push_back({kind.name, truth.score(stretchWith(kind, original, factor).audio)});
      EXPECT_GE(engines.back().scores.onsets.matched, 0.8) << kind.name;
    }
    EXPECT_TRUE(clearlyWorse({"resampled", truth.score(resampled(original, factor))}, engines));
    EXPECT_TRUE(clearlyWorse({"repeated blocks", truth.score(repeatedBlocks(original, factor))}, engines));
  }
}

// A voice whose attack comes late within its sound sets the truth an onset
// error that no stretch can avoid: the synthesiser keeps the delay at every
// tempo, a stretch multiplies it by the factor. By the metric's own onsets
// the soundfont's fingered bass plucks 20 ms after its note here, its
// picked bass 21 ms; its slap bass sounds 7 ms after, near the piano (5 ms)
// and the drums (0).
TEST(MusicMetric, DrumsAndBassScoreBassAttacksAtItsNotes) {
  const auto& scores = musicScores();
  const auto drumsAndBass =
      std::find_if(scores.begin(), scores.end(), [](const Score& s) { return s.name == "drums+bass"; });
  ASSERT_NE(drumsAndBass, scores.end());
  Score bass = *drumsAndBass;
  bass.name += "-bass-alone";
  bass.notes.erase(std::remove_if(bass.notes.begin(), bass.notes.end(), [](const Note& n) { return n.channel == 9; }),
                   bass.notes.end());
  ASSERT_FALSE(bass.notes.empty());
  std::string why;
  const Stereo audio = renderScore(bass, 1.0, why);
  if (audio.frames() == 0) GTEST_SKIP() << "no rendering: " << why;
  const std::vector<double> found = onsetsOf(onsetStrength(audio));
  const std::vector<double> notes = noteOnsetsOf(bass, 1.0);
  std::vector<double> delays;
  for (double note : notes)
    for (double onset : onsetsOfNotes(found, {note})) delays.push_back(onset - note);
  ASSERT_GE(delays.size(), 0.9 * static_cast<double>(notes.size()));
  std::sort(delays.begin(), delays.end());
  EXPECT_LT(delays[delays.size() / 2], 10.0) << "median delay of the bass's onsets after its notes, ms";
}

// Chords of three harmonic tones with vibrato, each crossfading into the
// next over 80 ms with gains whose powers add to one: the level holds and
// only the pitches change, as in bowed chords.
Stereo crossfadedChords() {
  const std::vector<std::vector<int>> chords = {{60, 64, 67}, {62, 65, 69}, {59, 62, 67}, {57, 60, 64}, {60, 64, 67}};
  constexpr double kPi = 3.141592653589793;
  constexpr double kChordSeconds = 0.5, kFadeSeconds = 0.08;
  const auto frames = static_cast<std::size_t>(kChordSeconds * kRate * static_cast<double>(chords.size()));
  Stereo s;
  s.left.resize(frames);
  for (std::size_t c = 0; c < chords.size(); ++c) {
    const double begin = kChordSeconds * static_cast<double>(c), end = begin + kChordSeconds;
    for (int key : chords[c]) {
      const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
      double phase = 0;
      for (std::size_t t = 0; t < frames; ++t) {
        const double time = static_cast<double>(t) / kRate;
        const double vibrato = 1.0 + 0.006 * std::sin(2 * kPi * 5.5 * time);
        phase += 2 * kPi * hz * vibrato / kRate;
        const double in = std::clamp((time - begin) / kFadeSeconds + 0.5, 0.0, 1.0);
        const double out = std::clamp((end - time) / kFadeSeconds + 0.5, 0.0, 1.0);
        const double gain = c == 0 ? (time < end ? out : 0.0) : std::min(in, out);
        if (gain <= 0) continue;
        const double tone = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
        s.left[t] += static_cast<float>(0.05 * std::sin(0.5 * kPi * gain) * tone);
      }
    }
  }
  s.right = s.left;
  return s;
}

TEST(MusicMetric, LagByPitchChangeFindsTheDelayOfChangingChords) {
  const Stereo chords = crossfadedChords();
  const std::vector<float> truth = pitchChangeStrength(chords);
  // Delays the 5 ms frames divide and ones they do not.
  for (double delayMs : {20.0, 7.5, 33.3}) {
    const LagPeak peak = pitchLagOf(truth, pitchChangeStrength(delayed(chords, delayMs)));
    EXPECT_NEAR(peak.lagMs, delayMs, 1.0) << "delay " << delayMs << " ms";
    EXPECT_GT(peak.widthMs, 0.0);
    EXPECT_LT(peak.widthMs, 40.0) << "delay " << delayMs << " ms: the correlation's peak is blunt";
  }
}

}  // namespace
}  // namespace zarn_music
