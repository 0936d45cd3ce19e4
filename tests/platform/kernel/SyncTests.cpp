// Critical sections, events, semaphores, waits, bad handles and the
// interlocked operations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"

namespace {

// The attempt needs a thread of its own, because TryEnterCriticalSection succeeds for a thread
// that already holds the section. The thread leaves again if it got in, and the join makes entered
// ready to read.
BOOL tryEnterFromOtherThread(CRITICAL_SECTION& section) {
  BOOL entered = FALSE;
  std::thread([&] {
    entered = TryEnterCriticalSection(&section);
    if (entered)
      LeaveCriticalSection(&section);
  }).join();
  return entered;
}

// The owner's count is 2 after the enter and the try, 1 after the first leave and 0 after the
// second; another thread gets in only at 0.
TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  EXPECT_FALSE(tryEnterFromOtherThread(section));
  LeaveCriticalSection(&section);
  EXPECT_FALSE(tryEnterFromOtherThread(section)) << "still held once";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(tryEnterFromOtherThread(section));
  DeleteCriticalSection(&section);
}

// Four threads add 1 to a plain long 20000 times each, so a lost update would leave less than
// 80000. The nested enter and leave puts the recursive path under contention too.
TEST(CriticalSection, SerialisesThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&section);
}

struct EventCase {
  const char* name;
  bool manualReset;
  int released;           // of two waiters
  DWORD stateAfterwards;  // of a zero wait once the waiters are done
};

class EventRelease : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventRelease, SetReleasesOneWaiterOrAll) {
  const auto& c = GetParam();
  UniqueHandle event = makeEvent(c.manualReset);
  ASSERT_TRUE(event);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      // The wait is bounded, so the waiter that an auto-reset event leaves behind gives up after
      // 500 ms and the joins below can finish.
      if (WaitForSingleObject(event.get(), 500) == WAIT_OBJECT_0)
        ++released;
    });
  // Gives both waiters time to block first. A late one still gets the same result, since the event
  // keeps its signal until a wait takes it.
  Sleep(50);
  EXPECT_TRUE(SetEvent(event.get()));
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(released.load(), c.released);
  // A zero wait reads the state without blocking: the auto-reset event was cleared by the waiter
  // it released, the manual-reset one is still set.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.stateAfterwards);
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Events, EventRelease,
                         ::testing::Values(EventCase{"AutoReset", false, 1, WAIT_TIMEOUT},
                                           EventCase{"ManualReset", true, 2, WAIT_OBJECT_0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Event, ResetClearsAndInitialStateCounts) {
  // Manual reset, so the first wait leaves the event set and the later timeout is down to
  // ResetEvent alone.
  UniqueHandle event = makeEvent(true, true);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Semaphore, CountsDownAndRefusesPostsBeyondItsMaximum) {
  // The count starts at 1 with a maximum of 2. It falls to 0 with the first wait, rises to 2 with
  // the release of two, stays there when one more post is refused, and two waits bring it back to
  // 0.
  UniqueHandle semaphore(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  ASSERT_TRUE(semaphore);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(previous, 0);
  previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, -1) << "untouched on failure";
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT) << "the refused post added nothing";
}

TEST(Semaphore, InvalidCountsAreRefused) {
  const struct {
    // In turn: a negative initial count, one above the maximum, a maximum of 0 and a negative
    // maximum.
    LONG initial, maximum;
  } cases[] = {{-1, 1}, {2, 1}, {0, 0}, {0, -1}};
  for (const auto& c : cases) {
    SetLastError(0);
    HANDLE semaphore = CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr);
    EXPECT_EQ(semaphore, nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.initial << "/" << c.maximum;
    if (semaphore)
      CloseHandle(semaphore);
  }
}

TEST(Wait, TimesOutAfterTheRequestedTime) {
  UniqueHandle event = makeEvent(false);
  for (DWORD timeout : {0u, 50u}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event.get(), timeout), WAIT_TIMEOUT);
    const auto elapsed = millisecondsSince(start);
    // The cast to a signed type comes before the subtraction, because 0 - 5 as a DWORD would wrap
    // to a huge bound. The 5 ms allow for a coarse timer, the 1000 ms for a busy machine.
    EXPECT_GE(elapsed, static_cast<long long>(timeout) - 5) << timeout;
    EXPECT_LT(elapsed, static_cast<long long>(timeout) + 1000) << timeout;
  }
}

TEST(Wait, InfiniteWaitEndsWhenSignalled) {
  UniqueHandle event = makeEvent(false);
  const auto start = std::chrono::steady_clock::now();
  std::thread setter([&] {
    Sleep(100);
    SetEvent(event.get());
  });
  EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
  // The setter sleeps for 100 ms, so a shorter time would mean that the wait hadn't blocked.
  EXPECT_GE(millisecondsSince(start), 90);
  setter.join();
}

TEST(Wait, AnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
  UniqueHandle events[] = {makeEvent(false), makeEvent(false), makeEvent(false)};
  HANDLE handles[] = {events[0].get(), events[1].get(), events[2].get()};
  // Set in the order 2, 1, so that index 1 coming back first shows the choice goes by index and
  // not by the order of signalling. Each wait clears the auto-reset event it reports.
  SetEvent(handles[2]);
  SetEvent(handles[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Wait, AllTakesNothingUntilEveryObjectIsSignalled) {
  UniqueHandle event = makeEvent(false, true);
  UniqueHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  HANDLE handles[] = {event.get(), semaphore.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "the event kept its signal";

  // The zero wait above took the signal, so the event is set again; the post 50 ms later is then
  // what completes the wait.
  SetEvent(event.get());
  std::thread poster([&] {
    Sleep(50);
    ReleaseSemaphore(semaphore.get(), 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 5000), WAIT_OBJECT_0);
  poster.join();
  // FALSE asks for either object, so a timeout shows that neither has a signal left.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT) << "both were consumed";
}

TEST(Wait, InvalidCountsFail) {
  UniqueHandle event = makeEvent(false);
  // One more than the limit, each slot filled with a valid handle, so that the count is the only
  // thing wrong.
  HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1];
  for (auto& handle : handles)
    handle = event.get();
  for (DWORD count : {DWORD{0}, DWORD{MAXIMUM_WAIT_OBJECTS + 1}}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(count, handles, FALSE, 0), WAIT_FAILED) << count;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << count;
  }
}

TEST(Wait, SurvivesTheHandleBeingClosedMeanwhile) {
  // A plain HANDLE, since the test itself closes it in the middle of the wait.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  UniqueHandle ready = makeEvent(true);
  DWORD result = 0;
  std::thread waiter([&] {
    SetEvent(ready.get());
    result = WaitForSingleObject(event, 300);
  });
  // ready shows that the thread is running and about to wait; the sleep then gives it time to
  // enter the wait before the handle is closed.
  WaitForSingleObject(ready.get(), INFINITE);
  Sleep(50);
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
}

// Each bad handle in turn through every call that takes one.
TEST(BadHandle, EveryCallFailsWithInvalidHandle) {
  HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  int onTheStack = 0;
  const struct {
    const char* name;
    HANDLE handle;
  } handles[] = {
      {"null", nullptr},
      {"closed", closed},
      {"bogus", bogusHandle()},
      {"stack address", &onTheStack},
  };
  for (const auto& h : handles) {
    SCOPED_TRACE(h.name);
    // The call under test runs while the arguments are evaluated, before the last error is read
    // here. Clearing the error afterwards keeps one call's result from passing for the next one's.
    auto expectInvalid = [](bool failed, const char* call) {
      EXPECT_TRUE(failed) << call;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << call;
      SetLastError(0);
    };
    DWORD exitCode = 0;
    SetLastError(0);
    expectInvalid(!SetEvent(h.handle), "SetEvent");
    expectInvalid(!ResetEvent(h.handle), "ResetEvent");
    expectInvalid(!ReleaseSemaphore(h.handle, 1, nullptr), "ReleaseSemaphore");
    expectInvalid(WaitForSingleObject(h.handle, 0) == WAIT_FAILED, "WaitForSingleObject");
    expectInvalid(!GetExitCodeThread(h.handle, &exitCode), "GetExitCodeThread");
    expectInvalid(GetThreadPriority(h.handle) == THREAD_PRIORITY_ERROR_RETURN, "GetThreadPriority");
    expectInvalid(!SetThreadPriority(h.handle, THREAD_PRIORITY_NORMAL), "SetThreadPriority");
    expectInvalid(!CloseHandle(h.handle), "CloseHandle");
  }
}

// These handles are valid and open; it is the kind of object that doesn't fit the call.
TEST(BadHandle, AHandleOfAnotherKindIsInvalid) {
  UniqueHandle event = makeEvent(false);
  UniqueHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(semaphore.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(event.get(), 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Interlocked, OperationsAreAtomicUnderContention) {
  volatile LONG counter = 0;
  volatile LONG sum = 0;
  constexpr int threads = 4, rounds = 50000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        // Two up and one down leave 1 per round, so 4 * 50000 rounds give 200000, and the sum
        // reaches 3 times that, 600000.
        InterlockedIncrement(&counter);
        InterlockedIncrement(&counter);
        InterlockedDecrement(&counter);
        InterlockedExchangeAdd(&sum, 3);
      }
    });
  for (auto& worker : workers)
    worker.join();
  EXPECT_EQ(counter, threads * rounds);
  EXPECT_EQ(sum, 3 * threads * rounds);
}

// Increment and decrement return the new value, the exchanges the old one: adding 10 to 5 returns
// 5 and leaves 15, and the exchange then returns 15 and leaves 7. The first compare matches 7 and
// stores 9; the second finds 9 and stores nothing.
TEST(Interlocked, ResultsAreThePlatformOnes) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5);
  EXPECT_EQ(InterlockedExchange(&value, 7), 15);
  EXPECT_EQ(InterlockedCompareExchange(&value, 9, 7), 7);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 9);
  EXPECT_EQ(value, 9) << "no exchange when the comparand differs";
}

}  // namespace
