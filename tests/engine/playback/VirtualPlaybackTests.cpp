// Playback through the virtual device, which records every byte it plays with
// the timer value at which it played: exactness, start precision, pause and
// resume, scheduling after an underrun, oversize samples, discontinuities and
// the clock following a skewed device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "FadedAudio.h"
#include "PlaybackRig.h"
#include "VirtualRecording.h"
#include "VaAudioRender.h"
#include "LogParameter.h"

namespace va::test {
namespace {

namespace vs = va::platform::virtual_sound;

// Plays known PCM through the renderer into the virtual device and compares what the device
// recorded with the source, byte by byte and in time. A typical test starts a rig, pauses, clears
// the recording, delivers samples, runs the filter and then splits the recording into runs with
// playedStream(); a new run means that the ring stopped and started again. Timing checks bring the
// renderer's clock and the device's timer onto one scale through clockToTimerOffset. Recording and
// fault settings belong to the device and not to a rig, so tests clear the one and restore the
// other themselves.
constexpr REFERENCE_TIME ms = 10000;
constexpr std::size_t kSampleBytes = 1764;  // 10 ms at 44.1 kHz stereo 16-bit

// Milliseconds between the timer and the renderer's clock: timer = clock/ms +
// offset. Read between two equal timer readings, so both are of one ms.
double clockToTimerOffset(PlaybackRig& rig) {
  // Tries again whenever the timer ticked between its two readings. With the timer at 5000 and the
  // clock at 49990000, which is 4999 ms, the offset is 1.0.
  for (;;) {
    const DWORD before = timeGetTime();
    const REFERENCE_TIME t = rig.now();
    if (timeGetTime() == before) return static_cast<double>(before) - static_cast<double>(t) / ms;
  }
}

// Sanitizers slow every thread several times over; the timing figures are
// measured in the optimised build.
constexpr bool kSanitized =
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_TIMING_UNDER_SANITIZER() \
  if (kSanitized) GTEST_SKIP() << "timing figures are measured in the optimised build, not under a sanitizer"

// Nearest rank, without interpolation: of 25 values, p = 0.05 gives 0.05 * 24 = 1.2 and so index
// 1, and p = 0.95 gives 22.8 and so index 23. The vector is taken by value because it is sorted
// here. It must not be empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[index];
}

// A skip in SetUp also keeps the test body from running, so the tests need no check of their own
// for the device.
class VirtualPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtualDeviceAvailable()) GTEST_SKIP() << "the virtual sound device exists on Linux only";
  }
};

TEST_F(VirtualPlayback, PlaysTwoSecondsByteExactAndCompletesAfterTheLastByte) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  // 88200 frames are 2 s, or 200 samples of 10 ms.
  const auto source = pcmPattern(88200);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  // Cleared before the first delivery, so the recording holds this stream alone and can be
  // compared from its first byte.
  vs::clearRecording();

  DWORD endOfStreamReturned = 0;
  auto steps = deliverySteps(rig.upstream, cutSamples(source, kSampleBytes, rig.type.bytesPerSec()), false);
  // The end of the stream is added by hand, with deliverySteps told to leave it out, so that the
  // time of its return is taken on the streaming thread itself. The test reads that time only
  // after finish().
  steps.push_back([&] {
    const HRESULT hr = rig.upstream.endOfStream();
    endOfStreamReturned = timeGetTime();
    return hr;
  });
  StreamingThread stream(std::move(steps));
  // Paused, the first 200 ms fill the ring and the delivery blocks.
  Sleep(50);
  // 200 ms are 20 samples of 10 ms; the limit of 25 leaves a margin but is far below the 200 of
  // the whole stream.
  EXPECT_LT(stream.completed(), 25u);
  rig.runIn(50 * ms);
  ASSERT_TRUE(stream.finish(6000)) << "the stream did not finish";
  for (HRESULT hr : stream.results()) EXPECT_EQ(S_OK, hr);

  const PlayedStream played = playedStream();
  // A second run would mean that the ring ran dry or was restarted in mid-stream.
  ASSERT_EQ(1u, played.runs.size());
  EXPECT_TRUE(playedExactly(played.bytes(), fadedIn(source, rig.type.format)));
  std::printf("[ measured ] %zu bytes of silence played after the stream\n", played.bytes().size() - source.size());

  const auto complete = rig.graph.waitFor(EC_COMPLETE, 100);
  ASSERT_TRUE(complete);
  EXPECT_EQ(static_cast<LONG_PTR>(S_OK), complete->parameter1);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(rig.filter.get()), complete->parameter2);
  // The time of the last byte of the source, not of the recording, which may go on with silence.
  const double last = played.runs.front().timerAtExact(source.size() - 1);
  std::printf("[ measured ] EC_COMPLETE %.2f ms after the last byte played\n", complete->timer - last);
  // The timer counts whole milliseconds while last has a fraction: something that happened at
  // 5000.7 is read as 5000, so the limit is rounded down.
  EXPECT_GE(static_cast<double>(endOfStreamReturned), std::floor(last));
  EXPECT_GE(static_cast<double>(complete->timer), std::floor(last));
  EXPECT_LE(static_cast<double>(complete->timer), last + 20.0);
}

TEST_F(VirtualPlayback, TimedAudioStartsWithinTenMillisecondsBeforeItsTime) {
  SKIP_TIMING_UNDER_SANITIZER();
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  std::vector<double> errors;
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(S_OK, rig.filter->Pause());
    vs::clearRecording();
    // Stamps go through 0, 7, 14, 21 and 28 ms, and the leads given to runIn through 30, 33, 36
    // and 39 ms. Cycles of 5 and 4 pair differently for 20 rounds, so the starts fall at varied
    // distances.
    const REFERENCE_TIME stamp = (i % 5) * 7 * ms;
    const auto audio = pcmPattern(4410);
    ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(audio, TestSample::Times{stamp, stamp + 100 * ms})));
    // Taken anew in each round, so that drift between clock and timer cannot build up over the 25
    // starts.
    const double offset = clockToTimerOffset(rig);
    const REFERENCE_TIME tStart = rig.runIn((30 + 3 * (i % 4)) * ms);
    // Sleeps until 40 ms after the audio is due. It lasts 100 ms, so Stop comes while it is still
    // playing, with its first frame already recorded.
    Sleep(static_cast<DWORD>((tStart - rig.now() + stamp) / ms + 40));
    ASSERT_EQ(S_OK, rig.filter->Stop());
    const PlayedStream played = playedStream();
    ASSERT_FALSE(played.runs.empty()) << "nothing played in round " << i;
    // The due time on the device's timer: with an offset of 1000, a start at 500 ms and a stamp of
    // 7 ms it is 1507. A negative error means that the audio started early.
    const double due = offset + static_cast<double>(tStart + stamp) / ms;
    errors.push_back(played.runs.front().firstFrameTimerMs - due);
  }
  std::printf("[ measured ] start error over %zu starts: median %.1f ms, 5th %.1f ms, 95th %.1f ms, min %.1f, max %.1f\n",
              errors.size(), percentile(errors, 0.5), percentile(errors, 0.05), percentile(errors, 0.95),
              *std::min_element(errors.begin(), errors.end()), *std::max_element(errors.begin(), errors.end()));
  // The window is [-10, 0] ms; the timer's 1 ms steps widen it by 1 ms each
  // side, and a loaded machine may wake the clock thread a little late.
  for (double e : errors) {
    EXPECT_GE(e, -11.0);
    EXPECT_LE(e, 3.0);
  }
}

struct PauseCase {
  bool renderWhenPaused;
  const char* name;
};

class PauseAndRun : public VirtualPlayback, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseAndRun, ResumesWithoutLosingOrRepeatingAByte) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  ComPtr<IRenderWhenPaused> switcher;
  ASSERT_EQ(S_OK, rig.filter.queryInterface(IID_IRenderWhenPaused, switcher));
  ASSERT_EQ(S_OK, switcher->put_RenderWhenPaused(GetParam().renderWhenPaused));
  // One second of audio, so the pause after 300 ms falls in the middle of the stream and the
  // delivery is still going on.
  const auto source = pcmPattern(44100);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  StreamingThread stream(deliverySteps(rig.upstream, cutSamples(source, kSampleBytes, rig.type.bytesPerSec()), true));
  Sleep(30);
  REFERENCE_TIME tStart = rig.runIn(20 * ms);
  Sleep(300);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  const REFERENCE_TIME pausedAt = rig.now();
  Sleep(150);
  // Resume where the stream stood, as a graph would.
  const REFERENCE_TIME streamPosition = pausedAt - tStart;
  tStart = rig.runIn(20 * ms) - streamPosition;
  ASSERT_TRUE(stream.finish(4000));
  for (HRESULT hr : stream.results()) EXPECT_EQ(S_OK, hr);

  const PlayedStream played = playedStream();
  // With the option on, the ring plays on through the pause, so the recording must look as if
  // there had been none. With it off, the pause splits the recording in two.
  if (GetParam().renderWhenPaused) {
    EXPECT_TRUE(playedExactly(played.bytes(), fadedIn(source, rig.type.format)));
    EXPECT_EQ(1u, played.runs.size()) << "the ring stopped during the pause";
  } else {
    // An assertion and not an expectation, because the lines below index both runs.
    ASSERT_EQ(2u, played.runs.size());
    // The second run began no earlier than the pause ended.
    EXPECT_GT(played.runs[1].firstFrameTimerMs - played.runs[0].timerAtExact(played.runs[0].bytes.size() - 1), 100.0);
    // The pause faded out, and playback resumed, faded in, at the frame
    // where the fade-out began.
    const auto resumedAt = fadeOutStart(played.runs[0].bytes, source, 0, rig.type.format);
    ASSERT_TRUE(resumedAt) << "the first run is not the source up to a fade-out";
    // resumedAt counts frames and the vector holds bytes: frame 12000 of 4 bytes begins at byte
    // 48000. The frames that were faded out are thus expected again in the second run, so that
    // nothing of the source is lost.
    const std::vector<BYTE> rest(source.begin() + std::ptrdiff_t(*resumedAt * rig.type.blockAlign()), source.end());
    EXPECT_TRUE(playedExactly(played.runs[1].bytes, fadedIn(rest, rig.type.format)));
  }
}

INSTANTIATE_TEST_SUITE_P(, PauseAndRun,
                         ::testing::Values(PauseCase{false, "RenderWhenPausedOff"}, PauseCase{true, "RenderWhenPausedOn"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualPlayback, AudioAfterTheRingRanDryIsScheduledFromItsOwnTimeStamp) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  const auto first = pcmPattern(4410);
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(first, TestSample::Times{0, 100 * ms})));
  const double offset = clockToTimerOffset(rig);
  const REFERENCE_TIME tStart = rig.runIn(20 * ms);
  // The first block ends about 120 ms after this point, so by 250 ms the ring has been empty for a
  // while.
  Sleep(250);
  // Delivered some 370 ms before it is due. Audio that simply played on arrival would start far
  // too early and fail the error check below.
  const REFERENCE_TIME later = 600 * ms;
  const auto second = pcmPattern(4410, 4410);
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(second, TestSample::Times{later, later + 100 * ms})));
  // Waits until 150 ms after the due time: 100 ms for the block itself and 50 ms to spare.
  Sleep(static_cast<DWORD>((tStart + later - rig.now()) / ms + 150));

  const PlayedStream played = playedStream();
  ASSERT_EQ(2u, played.runs.size());
  EXPECT_TRUE(playedExactly(played.runs[0].bytes, fadedIn(first, rig.type.format)));
  EXPECT_TRUE(playedExactly(played.runs[1].bytes, fadedIn(second, rig.type.format)));
  const double error = played.runs[1].firstFrameTimerMs - (offset + static_cast<double>(tStart + later) / ms);
  EXPECT_GE(error, -11.0);
  EXPECT_LE(error, 3.0);
}

TEST_F(VirtualPlayback, DiscontinuityWaitsForTheEarlierAudioToPlayOut) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  const auto first = pcmPattern(4410);
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(first, TestSample::Times{0, 100 * ms})));
  rig.runIn(20 * ms);
  const auto second = pcmPattern(2205, 4410);
  // The time stamps join without a gap, 100 ms following on 100 ms, so the discontinuity flag
  // alone accounts for the second run.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(second, TestSample::Times{100 * ms, 150 * ms}, true)));
  // Taken as soon as deliver() is back. The check below holds only if Receive itself waited until
  // the last byte of the first block had played.
  const DWORD returned = timeGetTime();
  Sleep(150);
  const PlayedStream played = playedStream();
  ASSERT_EQ(2u, played.runs.size());
  EXPECT_GE(static_cast<double>(returned), std::floor(played.runs[0].timerAtExact(first.size() - 1)));
  EXPECT_TRUE(playedExactly(played.runs[0].bytes, fadedIn(first, rig.type.format)));
  EXPECT_TRUE(playedExactly(played.runs[1].bytes, fadedIn(second, rig.type.format)));
}

TEST_F(VirtualPlayback, OversizeSampleGetsARingTwiceItsSize) {
  const std::string logPath = "playback_oversize_log.txt";
  std::remove(logPath.c_str());
  PlaybackRig rig;
  // The log setting is in place only around start(), so the rig has to be started inside the call.
  const std::string started = withLogParameter(logPath, [&] { return rig.start(); });
  ASSERT_EQ("", started);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  const auto small = pcmPattern(441);
  // A small sample first, so that a ring of the usual size is already playing when the big one
  // arrives.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(small, TestSample::Times{0, 10 * ms})));
  rig.runIn(10 * ms);
  const auto big = pcmPattern(10000, 441);  // 40000 bytes against a ring of 35280
  // 40000 bytes at 176400 bytes per second last about 226.8 ms, so the sample ends near 236.8 ms.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(big, TestSample::Times{10 * ms, 10 * ms + bytesToTime(40000, 176400)})));
  Sleep(350);
  ASSERT_EQ(S_OK, rig.filter->Stop());

  std::ifstream in(logPath);
  std::stringstream log;
  log << in.rdbuf();
  // The ring of 35280 bytes could not hold the sample at all; with it written
  // into the new ring, half of that ring (less what already played) is free.
  std::smatch match;
  const std::string text = log.str();
  // Starts at the Receive line of the big sample and skips as few whole lines as possible, so the
  // number captured is from the first bufferSpace line after it and not from the small sample's.
  std::regex spaceLine("Receive: 40000[^\n]*\n(?:[^\n]*\n)*?receive: bufferSpace: ([0-9]+)");
  ASSERT_TRUE(std::regex_search(text, match, spaceLine)) << text;
  const long space = std::stol(match[1]);
  // Twice 40000 is a ring of 80000 bytes, of which the sample takes half. The upper limit allows
  // for 1764 bytes, or 10 ms, played before the line was written.
  EXPECT_GE(space, 40000);
  EXPECT_LE(space, 40000 + 1764);
  const PlayedStream played = playedStream();
  // The new ring shows up as a run of its own, faded in like any other start.
  ASSERT_EQ(2u, played.runs.size());
  EXPECT_TRUE(playedExactly(played.runs[0].bytes, fadedIn(small, rig.type.format)));
  EXPECT_TRUE(playedExactly(played.runs[1].bytes, fadedIn(big, rig.type.format)));
  std::remove(logPath.c_str());
}

struct SkewCase {
  // Deviation of the device's speed in parts per million: 2000 is 0.2 %, or 2 ms for each second
  // played.
  double ppm;
  double toleranceMs;
  const char* name;
};

class ClockFollowing : public VirtualPlayback, public ::testing::WithParamInterface<SkewCase> {};

TEST_P(ClockFollowing, GetTimeStaysOnTheAudioThatIsPlaying) {
  SKIP_TIMING_UNDER_SANITIZER();
  va::platform::VirtualSoundOptions options;
  // Set before the rig is constructed, since the rig takes the options in its constructor.
  options.skewPpm = GetParam().ppm;
  PlaybackRig rig(options);
  ASSERT_EQ("", rig.start());
  // 10 s of audio, as long as the reading loop below lasts.
  const auto source = pcmPattern(441000);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  StreamingThread stream(deliverySteps(rig.upstream, cutSamples(source, kSampleBytes, rig.type.bytesPerSec()), true));
  Sleep(30);
  const REFERENCE_TIME tStart = rig.runIn(20 * ms);

  struct Reading {
    DWORD timer;
    REFERENCE_TIME clock;
  };
  std::vector<Reading> readings;
  const DWORD until = timeGetTime() + 10000;
  // The signed difference stays right when the 32-bit timer wraps: with until at 5 and the timer
  // at 4294967291, it is 10 and the loop goes on.
  while (static_cast<std::int32_t>(until - timeGetTime()) > 0) {
    // Read the clock right after the timer ticks, so the reading belongs to
    // the start of that millisecond.
    const DWORD previous = timeGetTime();
    DWORD tick;
    while ((tick = timeGetTime()) == previous) {
    }
    const REFERENCE_TIME t = rig.now();
    // A reading is dropped if the timer moved on while the clock was read, as it could then belong
    // to either millisecond.
    if (timeGetTime() == tick) readings.push_back({tick, t});
    Sleep(20);
  }
  ASSERT_TRUE(stream.finish(3000));
  const PlayedStream played = playedStream();
  ASSERT_EQ(1u, played.runs.size());
  const auto& run = played.runs.front();

  double worst = 0.0;
  std::size_t compared = 0;
  for (const auto& r : readings) {
    const double frame = (r.timer - run.firstFrameTimerMs) * run.framesPerMs;
    // Readings from before the first frame or after the last recorded byte have no audio to be
    // compared with.
    if (frame < 0 || frame * rig.type.blockAlign() >= static_cast<double>(run.bytes.size())) continue;
    // The clock value that belongs to this frame, counted at the nominal rate: frame 44100 at 44.1
    // kHz is tStart plus 1000 ms, however fast the device got there.
    const double playingMs = static_cast<double>(tStart) / ms + frame * 1000.0 / rig.type.wave().nSamplesPerSec;
    const double deviation = static_cast<double>(r.clock) / ms - playingMs;
    // Compared by size but kept with its sign, so the printed figure shows whether the clock ran
    // ahead or behind.
    if (std::fabs(deviation) > std::fabs(worst)) worst = deviation;
    ++compared;
  }
  std::printf("[ measured ] skew %+.0f ppm: worst clock deviation %.1f ms over %zu readings\n", GetParam().ppm, worst,
              compared);
  // Without a minimum, a run in which nearly all readings were dropped would pass unnoticed. The
  // loop takes one about every 21 ms, some 470 at best.
  EXPECT_GT(compared, 300u);
  // The device records its first frame at the whole millisecond of Play,
  // up to 1 ms before it really began: that much is measurement.
  EXPECT_LE(std::fabs(worst), GetParam().toleranceMs + 1.0);
}

INSTANTIATE_TEST_SUITE_P(, ClockFollowing,
                         ::testing::Values(SkewCase{0.0, 12.0, "NoSkew"}, SkewCase{2000.0, 20.0, "Fast2000ppm"},
                                           SkewCase{-2000.0, 20.0, "Slow2000ppm"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace va::test

namespace va::test {
namespace {

// Restores a well-behaved device whatever the test did.
struct FaultScope {
  explicit FaultScope(const vs::Faults& f) { vs::setFaults(f); }
  // Runs as well when a failed ASSERT leaves the test early, so the next test does not inherit the
  // faults.
  ~FaultScope() { vs::setFaults({}); }
};

TEST_F(VirtualPlayback, FailedWriteRemakesTheRingAndReportsWhatFailed) {
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  {
    vs::Faults faults;
    faults.lock = DSERR_BUFFERLOST;
    // Lives only to the end of this block, so the delivery after it meets a working device again.
    FaultScope scope(faults);
    // The new ring cannot be written either: the failure comes back.
    EXPECT_EQ(DSERR_BUFFERLOST, rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{0, 10 * ms})));
  }
  vs::clearRecording();
  const auto audio = pcmPattern(4410);
  // Starts at time 0 again. The failed sample must have left nothing behind, as the single run is
  // compared with this audio alone.
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(audio, TestSample::Times{0, 100 * ms})));
  rig.runIn(10 * ms);
  // Called on the test thread, where it returns only after the queued audio has played, so the
  // recording is complete without a Sleep.
  ASSERT_EQ(S_OK, rig.upstream.endOfStream());
  const PlayedStream played = playedStream();
  ASSERT_EQ(1u, played.runs.size());
  EXPECT_TRUE(playedExactly(played.runs[0].bytes, fadedIn(audio, rig.type.format)));
}

TEST_F(VirtualPlayback, RingWithoutNotificationStillPlaysExactly) {
  vs::Faults faults;
  faults.noNotify = true;
  // Declared before the rig and so destroyed after it: the fault stays in force until the renderer
  // is gone.
  FaultScope scope(faults);
  PlaybackRig rig;
  ASSERT_EQ("", rig.start());
  ASSERT_EQ(S_OK, rig.filter->Pause());
  vs::clearRecording();
  // 500 ms of audio do not fit into the ring, so the delivery has to block and get going again
  // without any notification from the device.
  const auto source = pcmPattern(22050);
  StreamingThread stream(deliverySteps(rig.upstream, cutSamples(source, kSampleBytes, rig.type.bytesPerSec()), true));
  Sleep(30);
  rig.runIn(10 * ms);
  ASSERT_TRUE(stream.finish(3000));
  for (HRESULT hr : stream.results()) EXPECT_EQ(S_OK, hr);
  EXPECT_TRUE(playedExactly(playedStream().bytes(), fadedIn(source, rig.type.format)));
}

}  // namespace
}  // namespace va::test
