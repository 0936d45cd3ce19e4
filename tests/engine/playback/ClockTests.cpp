// The renderer as reference clock on both targets: GetTime, one-shot and
// periodic advise requests served by the clock thread, and Unadvise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "PlaybackRig.h"
#include "VaAudioRender.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;

// An owned event or semaphore handle for the advise tests.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  DWORD_PTR value() const { return reinterpret_cast<DWORD_PTR>(h); }
};

Handle makeEvent() { return Handle(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }
Handle makeSemaphore() { return Handle(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr)); }

// Takes what the semaphore holds without waiting.
int drain(const Handle& semaphore) {
  int n = 0;
  while (WaitForSingleObject(semaphore.h, 0) == WAIT_OBJECT_0) ++n;
  return n;
}

class ReferenceClock : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string started = rig.start();
    if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
    ASSERT_EQ("", started);
  }

  // Timer value = clock / ms + offset, read between two equal timer readings.
  double clockToTimerOffset() {
    for (;;) {
      const DWORD before = timeGetTime();
      const REFERENCE_TIME t = rig.now();
      if (timeGetTime() == before) return static_cast<double>(before) - static_cast<double>(t) / ms;
    }
  }

  PlaybackRig rig;
};

TEST_F(ReferenceClock, StoppedClockReadsZeroAndRefusesRequests) {
  IReferenceClock* clock = rig.clock.get();
  EXPECT_EQ(E_POINTER, clock->GetTime(nullptr));
  REFERENCE_TIME t = -1;
  EXPECT_EQ(S_OK, clock->GetTime(&t));
  EXPECT_EQ(0, t);
  Handle event = makeEvent();
  DWORD_PTR cookie = 0;
  EXPECT_EQ(VFW_E_WRONG_STATE, clock->AdviseTime(0, 10 * ms, event.value(), &cookie));
  EXPECT_EQ(VFW_E_WRONG_STATE, clock->AdvisePeriodic(10 * ms, 10 * ms, event.value(), &cookie));
  EXPECT_EQ(E_FAIL, clock->Unadvise(12345678));
}

TEST_F(ReferenceClock, AdvisePeriodicChecksItsArgumentsInOrder) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  IReferenceClock* clock = rig.clock.get();
  Handle semaphore = makeSemaphore();
  DWORD_PTR cookie = 99;
  EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(10 * ms, 0, semaphore.value(), nullptr));
  EXPECT_EQ(E_POINTER, clock->AdvisePeriodic(10 * ms, 10 * ms, semaphore.value(), nullptr));
  EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(0, 10 * ms, semaphore.value(), &cookie));
  EXPECT_EQ(0u, cookie);
  cookie = 99;
  EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(0x7FFFFFFFFFFFFFFF, 10 * ms, semaphore.value(), &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(S_OK, clock->AdvisePeriodic(1000000 * ms, 10 * ms, semaphore.value(), &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(S_OK, clock->Unadvise(cookie));
  EXPECT_EQ(E_FAIL, clock->Unadvise(cookie));
}

TEST_F(ReferenceClock, AdviseInThePastFiresAtOnceAndCannotBeCancelled) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  Handle event = makeEvent();
  DWORD_PTR cookie = 0;
  ASSERT_EQ(S_OK, rig.clock->AdviseTime(rig.now(), 0, event.value(), &cookie));
  EXPECT_NE(0u, cookie);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.h, 0));
  EXPECT_EQ(E_FAIL, rig.clock->Unadvise(cookie));
  // Without a cookie pointer the request is still served.
  ASSERT_EQ(S_OK, rig.clock->AdviseTime(rig.now(), 20 * ms, event.value(), nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.h, 1000));
}

TEST_F(ReferenceClock, AdviseTimeFiresAtMostOneMillisecondEarly) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  const double offset = clockToTimerOffset();
  std::vector<double> lateness;
  for (int i = 0; i < 30; ++i) {
    Handle event = makeEvent();
    const REFERENCE_TIME due = rig.now() + (5 + (i * 7) % 40) * ms + (i % 10) * 1000;
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, rig.clock->AdviseTime(due - 3 * ms, 3 * ms, event.value(), &cookie));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.h, 1000)) << "request " << i << " never fired";
    const DWORD fired = timeGetTime();
    lateness.push_back(static_cast<double>(fired) - (offset + static_cast<double>(due) / ms));
    EXPECT_EQ(E_FAIL, rig.clock->Unadvise(cookie)) << "a fired request is gone";
  }
  std::sort(lateness.begin(), lateness.end());
  std::printf("[ measured ] AdviseTime lateness over %zu requests: earliest %.1f ms, median %.1f ms, latest %.1f ms\n",
              lateness.size(), lateness.front(), lateness[lateness.size() / 2], lateness.back());
  // 1 ms early by design, 1 ms more from the timer's steps.
  EXPECT_GE(lateness.front(), -2.0);
  // Lateness the clock causes shows in most requests; one request the
  // scheduler of a loaded machine held back (a 15.6 ms timer tick under
  // Wine) does not fail the clock.
  EXPECT_LE(lateness[lateness.size() * 9 / 10], 5.0) << "the clock fires late, not one unlucky request";
  EXPECT_LE(lateness.back(), 40.0) << "on a loaded machine a few ms are expected, not more";
}

TEST_F(ReferenceClock, PeriodicClientThatFellBehindGetsFiveReleasesThenTheNextBoundary) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  Sleep(260);
  Handle semaphore = makeSemaphore();
  DWORD_PTR cookie = 0;
  // Due since 10 ms, every 40 ms: seven or more periods behind. Without the
  // skip they would all be released at once.
  ASSERT_EQ(S_OK, rig.clock->AdvisePeriodic(10 * ms, 40 * ms, semaphore.value(), &cookie));
  Sleep(4);
  const int caughtUp = drain(semaphore);
  EXPECT_GE(caughtUp, 5);
  EXPECT_LE(caughtUp, 6) << "the next boundary may fall within the 4 ms; more would be the missed periods";
  Sleep(400);
  const int steady = drain(semaphore);
  EXPECT_GE(steady, 8);
  EXPECT_LE(steady, 11);
  EXPECT_EQ(S_OK, rig.clock->Unadvise(cookie));
  Sleep(5);
  drain(semaphore);
  Sleep(100);
  EXPECT_EQ(0, drain(semaphore)) << "released after Unadvise";
}

struct StateCase {
  const char* name;
  std::function<void(PlaybackRig&)> enter;
};

class UnadviseInState : public ReferenceClock, public ::testing::WithParamInterface<StateCase> {};

TEST_P(UnadviseInState, CancelsBothKinds) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  Handle event = makeEvent();
  Handle semaphore = makeSemaphore();
  DWORD_PTR single = 0;
  DWORD_PTR periodic = 0;
  ASSERT_EQ(S_OK, rig.clock->AdviseTime(rig.now(), 100 * ms, event.value(), &single));
  ASSERT_EQ(S_OK, rig.clock->AdvisePeriodic(rig.now() + 100 * ms, 10 * ms, semaphore.value(), &periodic));
  GetParam().enter(rig);
  EXPECT_EQ(S_OK, rig.clock->Unadvise(single));
  EXPECT_EQ(S_OK, rig.clock->Unadvise(periodic));
  EXPECT_EQ(E_FAIL, rig.clock->Unadvise(single));
  rig.filter->Pause();
  Sleep(150);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event.h, 0));
  EXPECT_EQ(0, drain(semaphore));
}

INSTANTIATE_TEST_SUITE_P(, UnadviseInState,
                         ::testing::Values(StateCase{"Paused", [](PlaybackRig&) {}},
                                           StateCase{"Running", [](PlaybackRig& r) { r.filter->Run(0); }},
                                           StateCase{"Stopped", [](PlaybackRig& r) { r.filter->Stop(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReferenceClock, GetTimeNeverDecreasesWhileTheClockIsReBased) {
  ASSERT_EQ(S_OK, rig.filter->Pause());
  // Time stamps that jump back by 30 ms pull the clock back when they are
  // played.
  std::vector<ComPtr<IMediaSample>> samples;
  REFERENCE_TIME stamp = 0;
  for (int i = 0; i < 60; ++i) {
    if (i % 15 == 14) stamp -= 30 * ms;
    samples.push_back(TestSample::make(pcmPattern(441, 441 * i), TestSample::Times{stamp, stamp + 10 * ms}));
    stamp += 10 * ms;
  }
  StreamingThread stream(deliverySteps(rig.upstream, samples, true));
  const REFERENCE_TIME tStart = rig.runIn(10 * ms);
  const REFERENCE_TIME ranFrom = rig.now();
  const DWORD ranAt = timeGetTime();
  REFERENCE_TIME last = 0;
  int decreases = 0;
  while (!stream.finish(1)) {
    const REFERENCE_TIME t = rig.now();
    decreases += t < last;
    last = std::max(last, t);
  }
  const DWORD elapsed = timeGetTime() - ranAt;
  EXPECT_EQ(0, decreases);
  // The stamps end at 480 ms: the clock was pulled back by about 120 ms
  // against the time that passed.
  EXPECT_GT(last - tStart, 400 * ms);
  EXPECT_LT(last - ranFrom, static_cast<REFERENCE_TIME>(elapsed) * ms - 60 * ms);
}

}  // namespace
}  // namespace va::test
