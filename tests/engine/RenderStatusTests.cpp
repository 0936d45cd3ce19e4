/*
 * Drives a render status through its stopped, paused, running, waiting and playing states on a
 * hand-set timer, then checks the times it books and the lines it logs. Times count units of 100
 * ns, 10000 to the millisecond. Raw time minus _clockBase is reference time, and stream time plus
 * tStart is the reference time at which audio is due. stop2pause takes _clockBase from the clock
 * and wait2play books _playEnd from it, so a test has to set the timer before either call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "DiagnosticLog.h"
#include "RenderStatus.h"
#include "TestFiles.h"

namespace {

// Global because the clock takes a plain function as its timer. The fixture's constructor sets it
// again, so no fixture test starts from the value another left behind.
DWORD fakeTimerMs = 0;
DWORD fakeTimer() { return fakeTimerMs; }

// 44.1 kHz, two channels, 16 bits: 17640 bytes are 100 ms.
constexpr LONGLONG cdBytesPerSec = 176400;

// Opens the protected state to the tests.
struct TestStatus : RenderStatus {
  using RenderStatus::RenderStatus;
  using RenderStatus::_bufferTime;
  using RenderStatus::_bytesPerSec;
  using RenderStatus::_clockBase;
  using RenderStatus::_playEnd;
  using RenderStatus::_streamStart;
  using RenderStatus::_tStart;
};

class RenderStatusTest : public testing::Test {
 protected:
  // The timer starts at 1000 ms; the clock's origin is fixed by its first
  // reading, so millisecond time is fakeTimerMs - 1000.
  RenderStatusTest() : logPath(freshTestPath(".log")), log(logPath), clock(fakeTimer), status(log.stream(), clock) {
    fakeTimerMs = 1000;
    // Fixes the origin at 1000 before a test moves the timer. If the first reading came after
    // setMsecNow(5000), that moment would count as 0 and not as 5000.
    clock.now();
    // Set directly, since no format is negotiated here; bytes2time needs it to turn bytes into a
    // duration.
    status._bytesPerSec = cdBytesPerSec;
  }

  void setMsecNow(DWORD ms) { fakeTimerMs = 1000 + ms; }

  // Paused at msecNow `pauseMs`, running with tStart, playing `bytes` from
  // stream time `streamStart` from msecNow `playMs`.
  void startPlaying(DWORD pauseMs, REFERENCE_TIME tStart, REFERENCE_TIME streamStart, LONG bytes, DWORD playMs) {
    // The timer moves first because stop2pause makes the current time the new _clockBase. It also
    // empties the play state, so loops can call this helper again without stopping in between.
    setMsecNow(pauseMs);
    status.stop2pause();
    status.pause2run(tStart);
    status.empty2wait(streamStart, bytes);
    // Moved again before wait2play, which books _playEnd as the time now plus the queued duration.
    // With tStart and streamStart 0, playMs is therefore how late the audio starts.
    setMsecNow(playMs);
    status.wait2play();
  }

  // Closes the log so that all lines are in the file before it is read. Tests therefore call this
  // last, once nothing more is to be logged.
  std::vector<std::string> logLines() {
    log.close();
    return readLines(logPath);
  }

  // The order of these members matters: log is built from logPath, and status from log and clock,
  // and C++ initializes members in the order of declaration.
  std::string logPath;
  DiagnosticLog log;
  MillisecondClock clock;
  TestStatus status;
};

TEST_F(RenderStatusTest, StartsStoppedAndEmpty) {
  EXPECT_EQ(status.getState(), State_Stopped);
  EXPECT_TRUE(status.isStopped());
  EXPECT_FALSE(status.getRenderWhenPaused());
  EXPECT_TRUE(status.isEmpty());
  EXPECT_TRUE(logLines().empty());
}

// The base becomes 50000000, so 37 ms later reference time is 370000, and a moment before the
// pause is negative: 4999 ms gives -10000.
TEST_F(RenderStatusTest, StopToPauseRestartsReferenceTimeAtZero) {
  setMsecNow(5000);
  status.stop2pause();
  EXPECT_TRUE(status.isPaused());
  EXPECT_TRUE(status.isEmpty());
  EXPECT_EQ(status.refTimeNow(), 0);
  setMsecNow(5037);
  EXPECT_EQ(status.refTimeNow(), 370000);
  EXPECT_EQ(status.ms2ref(4999), -10000);
  EXPECT_EQ(logLines(), std::vector<std::string>{"stop2pause: 50000000"});
}

TEST_F(RenderStatusTest, StopLeavesThePlayStateUntilTheNextPause) {
  startPlaying(0, 0, 0, 17640, 0);
  status.toStopped();
  EXPECT_TRUE(status.isStopped());
  EXPECT_TRUE(status.isPlaying());
  status.stop2pause();
  EXPECT_TRUE(status.isEmpty());
}

TEST_F(RenderStatusTest, RenderWhenPausedCountsOnlyWhilePaused) {
  status.setRenderWhenPaused(true);
  EXPECT_FALSE(status.isPausedRendering());
  status.stop2pause();
  EXPECT_TRUE(status.isPausedRendering());
  status.pause2run(0);
  EXPECT_FALSE(status.isPausedRendering());
}

// One byte lasts 10000000 / 176400 = 56.7 units and counts as 56. Truncation is toward zero, so -1
// gives -56 and not -57.
TEST_F(RenderStatusTest, BytesToTimeTruncates) {
  EXPECT_EQ(status.bytes2time(0), 0);
  EXPECT_EQ(status.bytes2time(1), 56);
  EXPECT_EQ(status.bytes2time(17640), 1000000);
  EXPECT_EQ(status.bytes2time(-1), -56);
}

TEST_F(RenderStatusTest, NoFormatGivesNoDurationInsteadOfDividingByZero) {
  status._bytesPerSec = 0;
  EXPECT_EQ(status.bytes2time(17640), 0);
  startPlaying(0, 0, 0, 17640, 0);
  status.synchronize(1000);
  EXPECT_EQ(status._clockBase, 0);
}

TEST_F(RenderStatusTest, ReferenceToMillisecondsClamps) {
  setMsecNow(0);
  status.stop2pause();  // _clockBase 0: reference time is raw time
  constexpr REFERENCE_TIME max = std::numeric_limits<REFERENCE_TIME>::max();
  // Results outside the DWORD range clamp to 0 or 0xFFFFFFFF instead of wrapping. Within it, part
  // milliseconds are dropped: 19999 gives 1.
  const struct {
    REFERENCE_TIME t;
    DWORD ms;
  } cases[] = {
      {max, 0xFFFFFFFFu},
      {max - 1, 0xFFFFFFFFu},
      {-1, 0},
      {-20000, 0},
      {std::numeric_limits<REFERENCE_TIME>::min(), 0},
      {19999, 1},
      {0xFFFFFFFFll * 10000, 0xFFFFFFFFu},
      {0x100000000ll * 10000, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(status.ref2ms(c.t), c.ms) << "t = " << c.t;

  // With a base of 5000 ms the conversion adds 50000000 first: -50000001 becomes -1 and clamps to
  // 0. For max - 1 that sum exceeds 64 bits, so it has to saturate; wrapped to a negative value it
  // would come out as 0.
  status._clockBase = 50000000;
  EXPECT_EQ(status.ref2ms(0), 5000u);
  EXPECT_EQ(status.ref2ms(-50000001), 0u);
  EXPECT_EQ(status.ref2ms(max - 1), 0xFFFFFFFFu);
}

// While waiting, the stream start becomes the new stamp minus the duration already queued, but not
// less than 0. A stamp of 1000500 after 1000000 queued gives 500. One that is 10 units short gives
// 0 silently, and 11 units short is logged as an error.
TEST_F(RenderStatusTest, WaitingTimeStampsRederiveTheStreamStart) {
  const struct {
    REFERENCE_TIME below;  // how far the time stamp lies below the queued duration
    REFERENCE_TIME streamStart;
    bool logged;
  } cases[] = {{-500, 500, false}, {0, 0, false}, {10, 0, false}, {11, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    status.stop2pause();
    status.empty2wait(0, 17640);
    status.addTimed(17640, 1000000 - c.below);
    EXPECT_EQ(status._streamStart, c.streamStart);
    EXPECT_EQ(status._bufferTime, 2000000);
  }
  const auto lines = logLines();
  // Four stop2pause lines, one for each case, and the one error.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "error: invalid time stamp, got 999989 expected 1000000");
}

// Before playback, untimed bytes lengthen _bufferTime; once playing, they extend _playEnd. The
// 8820 bytes add 50 ms to an end at 500 ms, hence 550.
TEST_F(RenderStatusTest, UntimedAudioIsAccountedWhereItQueues) {
  status.stop2pause();
  status.empty2waitUntimed(17640);
  EXPECT_TRUE(status.isUntimed());
  status.addUntimed(17640);
  EXPECT_EQ(status._bufferTime, 2000000);
  setMsecNow(300);
  status.wait2play();
  EXPECT_EQ(status._playEnd, 3000000 + 2000000);
  status.addUntimed(8820);
  EXPECT_EQ(status._playEnd, 3000000 + 2500000);
  EXPECT_EQ(status.playEndMs(), 550u);
}

TEST_F(RenderStatusTest, UntimedFirstAudioPlaysAtOnce) {
  setMsecNow(40);
  status.stop2pause();
  status.empty2play(17640);
  EXPECT_TRUE(status.isPlaying());
  // _playEnd is raw time: it counts from the clock's origin, not from the pause at 40 ms that set
  // the base.
  EXPECT_EQ(status._playEnd, 400000 + 1000000);
}

// The worked example: the first sample plays 15 ms late, the next sample's
// time stamp moves the clock back by those 15 ms.
TEST_F(RenderStatusTest, LateStartIsCorrectedByTheNextTimeStamp) {
  // Due at 5000 + 200 ms but played at 5215. The booked end, 53150000, less base, tStart and end
  // stream time (50000000, 2000000 and 1000000) leaves 150000, which addTimed adds to the base
  // before it books the new 100 ms. The logged endreftime, 3000000, is already measured from the
  // new base.
  startPlaying(5000, 2000000, 0, 17640, 5215);
  EXPECT_EQ(status._clockBase, 50000000);
  EXPECT_EQ(status._playEnd, 53150000);
  status.addTimed(17640, 1000000);
  EXPECT_EQ(status._clockBase, 50150000);
  EXPECT_EQ(status._playEnd, 54150000);
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            "stop2pause: 50000000",
                            "fixTime: 150000 endreftime: 3000000 endStreamTime: 1000000 tstart: 2000000 error ",
                        }));
}

// The limit is exclusive in both directions: an error of exactly 10 ms stays, and one unit more
// moves the base by the whole error.
TEST_F(RenderStatusTest, FixTimeRebasesOnlyBeyondTenMilliseconds) {
  const struct {
    LONGLONG s;
    bool rebased;
  } cases[] = {{100000, false}, {-100000, false}, {100001, true}, {-100001, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    // Clock base 0, tStart 0: s is _playEnd - endStreamTime.
    startPlaying(0, 0, 0, 17640, 100);
    status.fixTime(status._playEnd - c.s);
    EXPECT_EQ(status._clockBase, c.rebased ? c.s : 0);
  }
}

TEST_F(RenderStatusTest, FixTimeIgnoredUnlessPlaying) {
  status.stop2pause();
  status.empty2wait(0, 17640);
  // A stamp this far off would re-base at once if the audio were playing; while it waits, neither
  // the base nor the log changes.
  status.fixTime(-100000000);
  EXPECT_EQ(status._clockBase, 0);
  EXPECT_EQ(logLines().size(), 1u);
}

// With a stream start of 0 or untimed audio, wait2play leaves a late start alone. With a start of
// 1, the end is booked at 1500000 but expected at 1000001, so the base moves by 499999.
TEST_F(RenderStatusTest, WaitToPlayRebasesOnlyForAPositiveStreamStart) {
  const struct {
    REFERENCE_TIME streamStart;
    bool checked;
  } cases[] = {{0, false}, {-1, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.streamStart);
    setMsecNow(0);
    status.stop2pause();
    status.pause2run(0);
    if (c.streamStart < 0)
      status.empty2waitUntimed(17640);
    else
      status.empty2wait(c.streamStart, 17640);
    setMsecNow(50);  // 50 ms late: a check re-bases
    status.wait2play();
    EXPECT_EQ(status._clockBase != 0, c.checked);
  }
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "fixTime: 499999 endreftime: 1000001 endStreamTime: 1000001 tstart: 0 error ");
}

// f is the booked time left minus the time still queued, in milliseconds. From 10 ms on,
// _clockBase and _playEnd move together by a fixed 5 ms, however large f is, so a big error is
// worked off over several notifications.
TEST_F(RenderStatusTest, SynchronizeSlewsFiveMillisecondsFromTenOn) {
  // 176400 bytes per second: 1764 bytes are 10 ms. Booked end 100 ms ahead.
  const struct {
    LONG f;
    LONGLONG step;
  } cases[] = {{9, 0}, {-9, 0}, {10, -50000}, {-10, 50000}, {0, 0}, {100, -50000}};
  // Rounding up matters for f = 9: 91 ms are 16052.4 bytes, and 16052 bytes would truncate to 90
  // ms, making f 10 and causing a step. 16053 bytes give 91.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    startPlaying(0, 0, 0, 17640, 0);
    const LONGLONG playEnd = status._playEnd;
    // Rounded up, so the truncating conversion gives exactly 100 - f ms.
    status.synchronize(static_cast<DWORD>(((100 - c.f) * 1764 + 9) / 10));
    EXPECT_EQ(status._clockBase, c.step);
    EXPECT_EQ(status._playEnd, playEnd + c.step);
  }
  const auto lines = logLines();
  // Each case logs a stop2pause line and then a synchronize line, so the synchronize lines have
  // the odd indices.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "synchronize: 9 0");
  EXPECT_EQ(lines[5], "synchronize: 10 0 error ");
  EXPECT_EQ(lines[7], "synchronize: -10 0 error ");
}

TEST_F(RenderStatusTest, SynchronizeAcrossTheTimersWrap) {
  // The timer passes 2^32 between the start and the notification.
  fakeTimerMs = 0xFFFFFF00u;
  // Needs a clock of its own, because the fixture's clock has already fixed its origin at 1000.
  MillisecondClock wrapping(fakeTimer);
  DiagnosticLog closed("");
  TestStatus wrapped(closed.stream(), wrapping);
  wrapped._bytesPerSec = cdBytesPerSec;
  wrapped.stop2pause();
  wrapped.empty2play(17640);
  fakeTimerMs = 0xFFFFFF00u + 60;  // 40 ms left: 7056 bytes queued, in step
  wrapped.synchronize(7056);
  EXPECT_EQ(wrapped._clockBase, 0);
  // The timer now reads 44, yet 300 ms have passed. The booked end at 100 ms gives f = 100 - 300 =
  // -200, which has to stay signed: as a huge unsigned number it would move the base the other
  // way.
  fakeTimerMs = 0xFFFFFF00u + 300;  // past the wrap; the booked end is 200 ms behind
  wrapped.synchronize(0);
  EXPECT_EQ(wrapped._clockBase, 50000);
}

TEST_F(RenderStatusTest, SynchronizeIgnoredUnlessPlaying) {
  status.stop2pause();
  status.empty2wait(0, 17640);
  status.synchronize(0);
  EXPECT_EQ(status._clockBase, 0);
}

// A pause whose fade-out began 5 ms after the cursor was read at 240 ms
// and took until 260 ms: the waiting audio starts where the fade began.
TEST_F(RenderStatusTest, PauseAfterAFadeOutWaitsFromWhereTheFadeBegan) {
  startPlaying(0, 2000000, 0, 17640, 200);  // plays 100 ms from 200 ms
  setMsecNow(260);
  // The fade began at 240 + 5 = 245 ms, which is 45 ms into a stream that started at 200. The
  // booked end at 300 leaves 55 ms to play. The 260 ms on the timer does not enter into it.
  status.play2wait(240, 50000);
  EXPECT_TRUE(status.isWaiting());
  EXPECT_EQ(status._streamStart, 450000);
  EXPECT_EQ(status._bufferTime, 550000);
}

TEST_F(RenderStatusTest, PauseAndRunAgainKeepsTheRemainingDuration) {
  startPlaying(0, 2000000, 0, 17640, 200);  // plays 100 ms from 200 ms
  setMsecNow(240);
  status.play2wait(240, 0);
  status.run2pause();
  EXPECT_TRUE(status.isWaiting());
  EXPECT_EQ(status._streamStart, 400000);
  EXPECT_EQ(status._bufferTime, 600000);

  // The new tStart is the due time less the 40 ms already played, so that tStart plus _streamStart
  // comes to 800 ms again.
  status.pause2run(8000000 - 400000);  // due at reference time 800 ms
  EXPECT_TRUE(status.isRunningWait());
  EXPECT_EQ(status.startRefTime(), 8000000);
  setMsecNow(800);
  status.wait2play();
  EXPECT_EQ(status._playEnd, 8000000 + 600000);
  EXPECT_EQ(status._clockBase, 0);  // on time: no re-base
}

// The conversion returns a value in each state and only logs the doubt. The paused call logs two
// lines, being neither running nor playing, the waiting call logs one, and the playing call none.
TEST_F(RenderStatusTest, StreamToReferenceLogsOutsidePlaying) {
  status.stop2pause();
  EXPECT_EQ(status.stream2ref(5), 5);
  status.pause2run(1000);
  status.empty2wait(0, 17640);
  EXPECT_EQ(status.stream2ref(5), 1005);
  status.wait2play();
  EXPECT_EQ(status.stream2ref(5), 1005);
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            "stop2pause: 0",
                            "stream2ref: not in runnning state!",
                            "stream2ref: not in playing state!",
                            "stream2ref: not in playing state!",
                        }));
}

TEST(RenderStatusLog, ClosedLogCreatesNoFile) {
  const auto path = freshTestPath(".log");
  {
    MillisecondClock clock(fakeTimer);
    DiagnosticLog log("");
    RenderStatus status(log.stream(), clock);
    status.stop2pause();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A log that cannot open its file still hands out a stream, and stop2pause has to run through it
// without an error.
TEST(RenderStatusLog, UnopenableLogIsSilentlyClosed) {
  MillisecondClock clock(fakeTimer);
  const auto path = (std::filesystem::path(freshTestPath("_missing")) / "x.log").string();
  DiagnosticLog log(path);
  RenderStatus status(log.stream(), clock);
  status.stop2pause();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
