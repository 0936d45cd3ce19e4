// A streaming thread delivering while another thread changes states, flushes,
// starts segments and uses the clock at random: no deadlock, no lost sample
// reference, and the renderer plays normally afterwards. Run it under the
// thread sanitizer (linux-tsan) to see the data races it would provoke.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "PlaybackRig.h"
#include "VaAudioRender.h"

namespace va::test {
namespace {

// Runs a streaming thread that delivers samples, segments and ends of stream against a main thread
// that issues random state changes, flushes and clock requests. The threads share the rig, and
// atomics carry the stop flag and the counts. A watchdog aborts the process if they block each
// other for good. Afterwards the main thread stops the filter, joins the streaming thread, plays
// one sample in the ordinary way and checks that no test sample is still alive. Times are in units
// of 100 ns, so a millisecond is 10000.
constexpr REFERENCE_TIME ms = 10000;

// Ends the process when the test hangs: a deadlock must fail, not stall the
// run until CTest's time-out.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : _thread([this, seconds] {
    for (int i = 0; i < seconds * 10 && !_done; ++i) Sleep(100);
    if (!_done) {
      std::fprintf(stderr, "deadlock: the stress test did not finish in %d s\n", seconds);
      // Aborts rather than fails the test, since a deadlocked thread could never be joined.
      std::abort();
    }
  }) {}
  // The thread looks at the flag every 100 ms, so the join takes about that long at most.
  ~Watchdog() {
    _done = true;
    _thread.join();
  }

 private:
  // Must stay declared before the thread: members are initialised in order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> _done{false};
  std::thread _thread;
};

TEST(RendererStress, RandomControlAgainstADeliveryNeitherDeadlocksNorLeaks) {
  const long samplesBefore = TestSample::liveCount();
  {
    // The inner block destroys the rig, and any samples it still holds, before the live count is
    // compared at the end.
    PlaybackRig rig;
    const std::string started = rig.start();
    if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
    ASSERT_EQ("", started);
    Watchdog watchdog(180);

    std::atomic<bool> stop{false};
    std::atomic<int> receives{0};
    std::atomic<int> unexpected{0};
    std::thread streaming([&] {
      // Fixed seeds repeat each thread's sequence of random numbers, but not the way the two
      // threads interleave.
      std::mt19937 random(1234);
      REFERENCE_TIME stamp = 0;
      std::size_t frame = 0;
      while (!stop) {
        // Of 100 values, 0 to 2 end the stream, 3 to 5 start a segment, and the other 94 deliver a
        // sample.
        const int kind = static_cast<int>(random() % 100);
        HRESULT hr = S_OK;
        if (kind < 3) {
          hr = rig.upstream.endOfStream();
        } else if (kind < 6) {
          const double rates[] = {1.0, 0.4, 2.0, 0.0};
          hr = rig.pin->NewSegment(0, 10000000, rates[random() % 4]);
          stamp = 0;
        } else {
          // Ranges from 0 to 2999, so empty samples are delivered too.
          const std::size_t frames = random() % 3000;
          auto data = pcmPattern(frames, frame);
          frame += frames;
          std::optional<TestSample::Times> times;
          // 176400 is the byte rate of 44100 Hz, two channels, 16 bits: 4410 frames are 17640
          // bytes, or 100 ms. Kinds 90 to 99 carry no times.
          if (kind < 90) times = TestSample::Times{stamp, stamp + bytesToTime(data.size(), 176400)};
          // Kinds 88 and 89 start before zero. The upper bound also ensures that times holds a
          // value here.
          if (kind >= 88 && kind < 90) times->start = -10 * ms;
          // Advances for samples without times as well, so the next timed one continues where the
          // audio would be.
          stamp += bytesToTime(data.size(), 176400);
          // Among the kinds that get here, 17, 34, 51, 68 and 85 mark a discontinuity.
          hr = rig.upstream.deliver(TestSample::make(std::move(data), times, kind % 17 == 0));
          ++receives;
        }
        // Flushes and stops race with the calls, so S_FALSE and VFW_E_WRONG_STATE are normal
        // answers. Others are counted and checked after the join.
        if (hr != S_OK && hr != S_FALSE && hr != VFW_E_WRONG_STATE) ++unexpected;
      }
    });

    std::mt19937 random(4321);
    std::vector<HANDLE> events;
    for (int i = 0; i < 8; ++i) events.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Nothing waits on the semaphore, so its count only grows; the large maximum leaves room for
    // every periodic release.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
    std::vector<DWORD_PTR> cookies;
    REFERENCE_TIME lastTime = 0;
    bool wasStopped = true;
    for (int op = 0; op < 1200; ++op) {
      switch (random() % 12) {
        case 0: rig.filter->Stop(); break;
        case 1:
        case 2: rig.filter->Pause(); break;
        case 3:
        case 4: rig.filter->Run(rig.now() + static_cast<REFERENCE_TIME>(random() % 30) * ms); break;
        case 5:
          rig.pin->BeginFlush();
          Sleep(random() % 3);
          rig.pin->EndFlush();
          break;
        case 6: rig.pin->NewSegment(0, 10000000, 1.0); break;
        case 7: {
          DWORD_PTR cookie = 0;
          // An offset of 0 asks for a time that is already due. Only successful requests leave a
          // cookie to cancel.
          if (rig.clock->AdviseTime(rig.now(), static_cast<REFERENCE_TIME>(random() % 50) * ms,
                                    reinterpret_cast<HEVENT>(events[random() % events.size()]), &cookie) == S_OK)
            cookies.push_back(cookie);
          break;
        }
        case 8: {
          DWORD_PTR cookie = 0;
          if (rig.clock->AdvisePeriodic(rig.now() + ms, static_cast<REFERENCE_TIME>(1 + random() % 20) * ms,
                                        reinterpret_cast<HSEMAPHORE>(semaphore), &cookie) == S_OK)
            cookies.push_back(cookie);
          break;
        }
        case 9:
          if (!cookies.empty()) {
            // The newest request may have fired already, so the result is ignored.
            rig.clock->Unadvise(cookies.back());
            cookies.pop_back();
          }
          break;
        default: {
          FILTER_STATE state;
          rig.filter->GetState(0, &state);
          const bool stopped = state == State_Stopped;
          REFERENCE_TIME t = 0;
          rig.clock->GetTime(&t);
          // Within one run from stopped, the clock never goes back.
          if (!stopped && !wasStopped) EXPECT_GE(t, lastTime);
          if (!stopped) lastTime = t;
          wasStopped = stopped;
          break;
        }
      }
      // Any Stop ends the clock's run; the next reading starts a new one.
      FILTER_STATE state;
      // Checked after every operation, because a Stop and a new Run may both fall between two
      // clock readings. The later reading would then be compared with a time from the earlier run.
      rig.filter->GetState(0, &state);
      if (state == State_Stopped) wasStopped = true;
      if (random() % 4 == 0) Sleep(random() % 3);
    }
    // Set before Stop, so the streaming thread leaves its loop once a blocked call returns.
    stop = true;
    // A delivery or end of stream blocked while paused is ended by Stop.
    rig.filter->Stop();
    streaming.join();
    for (DWORD_PTR cookie : cookies) rig.clock->Unadvise(cookie);
    EXPECT_EQ(0, unexpected.load());
    std::printf("[ measured ] %d deliveries against 1200 control calls\n", receives.load());

    // Plays normally afterwards.
    rig.pin->EndFlush();
    ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 10000000, 1.0));
    ASSERT_EQ(S_OK, rig.filter->Pause());
    // Drops the events of the random phase, so that only the completion of this last playback is
    // counted.
    rig.graph.clear();
    ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(8820), TestSample::Times{0, 200 * ms})));
    rig.runIn(10 * ms);
    const DWORD before = timeGetTime();
    // Blocks until the queued audio has played: 8820 frames are 200 ms, started 10 ms ahead. The
    // lower bound of 150 ms leaves some slack yet catches a return that does not wait.
    EXPECT_EQ(S_OK, rig.upstream.endOfStream());
    const DWORD took = timeGetTime() - before;
    EXPECT_GE(took, 150u);
    EXPECT_LE(took, 1000u);
    EXPECT_EQ(1u, rig.graph.count(EC_COMPLETE));
    rig.filter->Stop();
    // The handles are closed only after the requests that could signal them have been cancelled.
    for (HANDLE e : events) CloseHandle(e);
    CloseHandle(semaphore);
  }
  EXPECT_EQ(samplesBefore, TestSample::liveCount());
}

}  // namespace
}  // namespace va::test
