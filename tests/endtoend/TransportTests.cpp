// vaplay driven by its keys on a terminal while it plays a steady 440 Hz tone
// (48 kHz stereo, -6 dBFS): pause, resume, seek, rate up and down, quit, as a
// user does it. Each action is measured in its own stretch of the recording
// (from its key to the next key): the largest step against the tone's own
// (a click), silences and dips (5 ms RMS below half the steady level).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "EndToEnd.h"
#include "KeyedPlayback.h"
#include "PtyProgram.h"
#include "SoundServer.h"
#include "TransportAnalysis.h"
#include "Wave.h"

using namespace va::test;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kRate = 48000;
constexpr double kHz = 440.0;
constexpr double kAmplitude = 0.5;  // -6 dBFS, makeToneWave's

std::string toneFile(const std::string& dir, double seconds) {
  const std::string path = dir + "/tone.wav";
  saveWave(path, makeToneWave(kHz, kRate, 2, std::size_t(seconds * kRate)));
  return path;
}

struct ActionFigures {
  std::string label;
  ToneFigures figures;
};

// The start (before the first key) and each key's stretch, printed. A
// stretch begins a little before its key: the recorder's frame 0 is known to
// within some milliseconds only, and a key's effect was seen up to 2 ms
// before the moment the key was typed.
std::vector<ActionFigures> measureActions(const KeyedRun& run, const std::vector<TimedKey>& keys) {
  constexpr std::size_t lead = kRate / 10;
  std::vector<ActionFigures> actions;
  const Wave& w = run.recording;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= keys.size(); ++i) {
    const std::size_t to = i < run.keyFrames.size() ? std::max(run.keyFrames[i], lead) - lead : w.frames();
    actions.push_back({i == 0 ? "start" : keys[i - 1].label, measureTone(w, kAmplitude, kHz, 1.5, from, to)});
    from = to;
  }
  for (const ActionFigures& a : actions) std::printf("%-10s %s\n", a.label.c_str(), describe(a.figures, w.rate).c_str());
  const ToneFigures all = measureTone(w, kAmplitude, kHz);
  std::printf("%-10s %s\n", "whole", describe(all, w.rate).c_str());
  std::printf("keys at");
  for (std::size_t f : run.keyFrames) std::printf(" %.1f", 1000.0 * double(f) / w.rate);
  std::printf(" ms\n");
  return actions;
}

const ActionFigures& action(const std::vector<ActionFigures>& actions, const std::string& label) {
  for (const ActionFigures& a : actions)
    if (a.label == label) return a;
  throw std::runtime_error("no action " + label);
}

}  // namespace

TEST(Transport, KeysOnASteadyToneThroughTheSoundServer) {
  VA_REQUIRE_SOUND_SERVER();
  const std::string dir = scratchDir("transport_sink");
  const std::vector<TimedKey> keys = {
      {1000ms, keys::space, "pause"},   {1800ms, keys::space, "resume"}, {3000ms, keys::right, "seek"},
      {4500ms, keys::up, "rate up"},    {6000ms, keys::down, "rate down"}, {7500ms, keys::quit, "quit"},
  };
  const KeyedRun run = playWithKeys(vaplayPath(), {toneFile(dir, 20)}, keys);
  ASSERT_EQ(run.problem, "");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.keyFrames.size(), keys.size());
  const auto actions = measureActions(run, keys);

  // The tone is heard at its level, the pause silences it, and a rate
  // change neither stops the sound nor flushes it away.
  EXPECT_NEAR(steadyRms(run.recording), kAmplitude / std::sqrt(2.0), 0.02);
  const Wave paused = run.recording.slice(run.keyFrames[0] + kRate / 5, kRate / 2);
  EXPECT_LT(largestStep(paused).size, 0.001) << "still sounding while paused";
  for (const char* change : {"rate up", "rate down"}) {
    SCOPED_TRACE(change);
    const ToneFigures& f = action(actions, change).figures;
    EXPECT_EQ(f.silenceMs(kRate), 0.0) << describe(f, kRate);
    EXPECT_TRUE(f.dips.empty()) << describe(f, kRate);
  }
  // Nothing starts or stops in mid-wave: no step beyond the tone's own
  // anywhere.
  for (const ActionFigures& a : actions) EXPECT_LT(a.figures.worstRatio, 1.5) << a.label;
  EXPECT_LT(measureTone(run.recording, kAmplitude, kHz).worstRatio, 1.5) << "the whole recording";
}

TEST(Transport, RateKeysIntoTheVirtualDevice) {
  // The virtual device's file holds what was played without the server's
  // timing: a flush's gap does not show, a seam does.
  const std::string dir = scratchDir("transport_file");
  const std::string out = dir + "/out.wav";
  const std::vector<TimedKey> keys = {
      {800ms, keys::up, "1.0 to 1.1"},   {1600ms, keys::up, "1.1 to 1.2"}, {2400ms, keys::down, "1.2 to 1.1"},
      {3200ms, keys::down, "1.1 to 1.0"}, {4000ms, keys::quit, "quit"},
  };
  const KeyedRun run = typeKeys(vaplayPath(), {toneFile(dir, 20), "--output", out}, keys);
  ASSERT_EQ(run.problem, "");
  ASSERT_EQ(run.status, 0) << run.output;
  const Wave played = readWav(out);
  const ToneFigures f = measureTone(played, kAmplitude, kHz);
  std::printf("virtual device, rate keys: %s\n", describe(f, played.rate).c_str());
  EXPECT_NEAR(steadyRms(played), kAmplitude / std::sqrt(2.0), 0.02);
  // The stretcher takes each rate while it runs: no seam, no dip, no
  // silence.
  EXPECT_LT(f.worstRatio, 1.5) << describe(f, played.rate);
  EXPECT_TRUE(f.dips.empty()) << describe(f, played.rate);
  EXPECT_TRUE(f.silences.empty()) << describe(f, played.rate);
}
