// Starts and stops of sound as a listener hears them, on the target's device
// (the virtual device's record on Linux, Wine's DirectSound into the null
// sink under Windows): a tone that starts mid-wave is run, paused, resumed,
// flushed, given new audio and stopped, and no sample-to-sample step of what
// played exceeds 1.5 times the tone's own; and a pause between two clicks of
// a click train loses and repeats no click and keeps their spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "Fade.h"
#include "PlaybackRig.h"
#include "PlayedAudio.h"
#include "SoundServer.h"
#include "TestSample.h"
#include "TestUpstream.h"
#include "TransportAnalysis.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;
constexpr unsigned kRate = 48000;
constexpr double kHz = 440.0;
constexpr double kAmplitude = 0.5;
constexpr std::size_t kSampleFrames = 960;  // 20 ms

// 16-bit stereo tone frames [first, first + frames) of a cosine: it starts at
// its peak, so a start without a fade-in is a step of half full scale.
std::vector<BYTE> toneFrom(std::size_t first, std::size_t frames) {
  std::vector<BYTE> bytes(frames * 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(
        std::lround(32767.0 * kAmplitude * std::cos(2 * std::numbers::pi * kHz * double(first + i) / kRate)));
    std::memcpy(&bytes[i * 4], &s, 2);
    std::memcpy(&bytes[i * 4 + 2], &s, 2);
  }
  return bytes;
}

// A step from silence to the first sample or from the last to silence:
// the tone's own at most 1.5 times, as every other step.
double edgeStep(const Wave& wave) {
  const std::vector<float> left = wave.channel(0);
  return left.empty() ? 0.0 : std::max(std::fabs(left.front()), std::fabs(left.back()));
}

class Fades : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtualDeviceAvailable()) VA_REQUIRE_SOUND_SERVER();
  }

  // Time-stamped samples of 20 ms from stream time `start` on; each is
  // delivered unless `stopDelivering` is set by then, and then refused as
  // a flushing renderer would refuse it.
  std::vector<StreamingThread::Step> deliveries(PlaybackRig& rig, const std::vector<BYTE>& bytes, REFERENCE_TIME start,
                                                bool discontinuity = false) {
    std::vector<StreamingThread::Step> steps;
    const std::size_t sampleBytes = kSampleFrames * 4;
    for (std::size_t at = 0; at < bytes.size(); at += sampleBytes) {
      const REFERENCE_TIME t = start + REFERENCE_TIME(at / 4) * 10000000 / kRate;
      std::vector<BYTE> piece(bytes.begin() + std::ptrdiff_t(at),
                              bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + sampleBytes)));
      ComPtr<IMediaSample> sample =
          TestSample::make(std::move(piece), TestSample::Times{t, t + 200000}, discontinuity && at == 0);
      steps.push_back([this, &rig, sample] { return stopDelivering ? S_FALSE : rig.upstream.deliver(sample); });
    }
    return steps;
  }

  // Run again so that the stream goes on from `position`, 30 ms from now,
  // as a graph resumes; the new start time.
  static REFERENCE_TIME resume(PlaybackRig& rig, REFERENCE_TIME position) {
    const REFERENCE_TIME tStart = rig.now() + 30 * ms - position;
    EXPECT_EQ(S_OK, rig.filter->Run(tStart));
    return tStart;
  }

  std::atomic<bool> stopDelivering{false};
};

TEST_F(Fades, NoStartOrStopOfATonePlaysAStepBeyondTheTonesOwn) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start(pcmType(2, kRate, 16)));
  const auto played = PlayedAudio::forDevice(rig.device(), PlayedAudio::SilentRuns::Drop);
  ASSERT_EQ("", played->start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  auto stream = std::make_unique<StreamingThread>(deliveries(rig, toneFrom(0, kRate * 2), 0));
  Sleep(30);
  // Run: the tone starts at its peak.
  REFERENCE_TIME tStart = rig.runIn(30 * ms);
  Sleep(300);
  // Pause, and resume where the stream stood, as a graph does.
  ASSERT_EQ(S_OK, rig.filter->Pause());
  const REFERENCE_TIME position = rig.now() - tStart;
  Sleep(150);
  tStart = resume(rig, position);
  Sleep(300);
  // A flush while playing, then new audio 50 ms on, from another phase.
  stopDelivering = true;
  ASSERT_EQ(S_OK, rig.pin->BeginFlush());
  ASSERT_TRUE(stream->finish(2000));
  ASSERT_EQ(S_OK, rig.pin->EndFlush());
  stopDelivering = false;
  const REFERENCE_TIME next = rig.now() - tStart + 50 * ms;
  stream = std::make_unique<StreamingThread>(deliveries(rig, toneFrom(kRate / 7, kRate), next, true));
  Sleep(300);
  // Stop while the tone plays.
  ASSERT_EQ(S_OK, rig.filter->Stop());
  ASSERT_TRUE(stream->finish(2000));
  if (rig.device() != "virtual") Sleep(500);  // the server's latency
  const Wave wave = played->stop();

  ASSERT_GT(wave.frames(), kRate / 2) << "too little was played, in " << played->runs() << " runs";
  const ToneFigures f = measureTone(wave, kAmplitude, kHz);
  std::printf("[ measured ] %zu frames played in %zu runs: %s\n", wave.frames(), played->runs(),
              describe(f, kRate).c_str());
  EXPECT_LT(f.worstRatio, 1.5) << describe(f, kRate);
  EXPECT_LT(edgeStep(wave), 1.5 * f.ownStep);
  // Where the device tells: the start, the resume and the audio after the
  // flush each began a run of their own.
  if (played->runs()) EXPECT_EQ(3u, played->runs());
}

// Clicks every 100 ms; a pause 15 ms after one of them, 300 ms long. Every
// click is heard once, 100 ms after the one before, except across the pause,
// where the gap is 100 ms plus the time the stream stood still.
TEST_F(Fades, PauseBetweenTwoClicksLosesAndRepeatsNoClick) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start(pcmType(2, kRate, 16)));
  constexpr std::size_t kSpacing = kRate / 10;
  constexpr std::size_t kClicks = 12;
  std::vector<BYTE> train(kSpacing * kClicks * 4, 0);
  for (std::size_t k = 0; k < kClicks; ++k) {
    const std::int16_t click = 26214;  // 0.8
    // 50 ms in: after the start's fade-in, and after the first blocks a
    // sound server renders for a new stream.
    const std::size_t at = kRate / 20 + k * kSpacing;
    std::memcpy(&train[at * 4], &click, 2);
    std::memcpy(&train[at * 4 + 2], &click, 2);
  }
  const auto played = PlayedAudio::forDevice(rig.device(), PlayedAudio::SilentRuns::Drop);
  ASSERT_EQ("", played->start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  StreamingThread stream(deliveries(rig, train, 0));
  Sleep(30);
  REFERENCE_TIME tStart = rig.runIn(30 * ms);
  // Until 15 ms after the click at 450 ms.
  Sleep(static_cast<DWORD>((tStart + 465 * ms - rig.now()) / ms));
  ASSERT_EQ(S_OK, rig.filter->Pause());
  const REFERENCE_TIME position = rig.now() - tStart;
  Sleep(300);
  const REFERENCE_TIME resumed = resume(rig, position);
  const double stoodStillMs = double(resumed - tStart) / ms;
  ASSERT_TRUE(stream.finish(4000));
  ASSERT_EQ(S_OK, rig.upstream.endOfStream());
  if (rig.device() != "virtual") Sleep(500);
  const Wave wave = played->stop();

  const std::vector<std::size_t> clicks = clickArrivals(wave);
  ASSERT_EQ(kClicks, clicks.size()) << "a click was lost or repeated";
  // The virtual device's record holds the runs one after the other, without
  // the time between them: there the gap across the pause is the frames
  // between the fade-out's start and the ring's stop.
  const bool realTime = rig.device() != "virtual";
  for (std::size_t k = 1; k < clicks.size(); ++k) {
    const double gapMs = 1000.0 * double(clicks[k] - clicks[k - 1]) / kRate;
    const bool acrossPause = k == 5;
    if (acrossPause)
      std::printf("[ measured ] click %zu: %.2f ms after the one before, across a pause of %.2f ms\n", k, gapMs,
                  stoodStillMs);
    else
      std::printf("[ measured ] click %zu: %.2f ms after the one before\n", k, gapMs);
    if (!acrossPause) {
      EXPECT_NEAR(gapMs, 100.0, realTime ? 1.0 : 0.03) << "click " << k;
    } else if (realTime) {
      // Resumed audio starts up to 10 ms before its time.
      EXPECT_NEAR(gapMs, 100.0 + stoodStillMs, 11.0) << "across the pause of " << stoodStillMs << " ms";
    } else {
      // The fade-out and a little silence after it played before the ring
      // stopped; the resumed run goes on from where the fade began.
      EXPECT_GE(gapMs, 100.0 + Fade::kRampMs);
      EXPECT_LE(gapMs, 150.0);
    }
  }
}

}  // namespace
}  // namespace va::test
