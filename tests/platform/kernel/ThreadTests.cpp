// Threads: handles signalled at the end, exit codes, ids and priorities.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "KernelTestSupport.h"

namespace {

// Shared by the creator and the thread without a lock, so it must stay in place until the thread
// has ended.
struct Blocked {
  HANDLE release;   // the thread ends once this is set
  DWORD threadId;   // as the thread itself sees it
  DWORD exitCode;
};

// The id is stored before the wait, so it is there once the thread has ended. The return value
// becomes the thread's exit code.
DWORD WINAPI blockedThread(LPVOID parameter) {
  auto* blocked = static_cast<Blocked*>(parameter);
  blocked->threadId = GetCurrentThreadId();
  WaitForSingleObject(blocked->release, INFINITE);
  return blocked->exitCode;
}

// A thread that waits for release; its handle is closed at the end.
class BlockedThread {
 public:
  // The order matters: the event must exist before _blocked takes its raw handle, and _blocked
  // must be filled before the thread starts with its address.
  explicit BlockedThread(DWORD exitCode = 0) : _release(makeEvent(true)) {
    _blocked = {_release.get(), 0, exitCode};
    _handle.reset(CreateThread(nullptr, 0, blockedThread, &_blocked, 0, &_id));
  }
  // Runs before the members are destroyed, so the thread is released and waited for while _blocked
  // and the event still exist.
  ~BlockedThread() { finish(); }

  HANDLE handle() const { return _handle.get(); }
  DWORD id() const { return _id; }
  // To be read after finish() has seen the thread end, as the thread writes it unguarded.
  DWORD idSeenByThread() const { return _blocked.threadId; }
  // May be called twice: the event stays set and an ended thread stays signalled, so the
  // destructor's call returns at once. A thread that wasn't created gives WAIT_FAILED.
  DWORD finish() {
    SetEvent(_release.get());
    return _handle ? WaitForSingleObject(_handle.get(), 5000) : WAIT_FAILED;
  }

 private:
  UniqueHandle _release;
  Blocked _blocked;
  DWORD _id = 0;
  UniqueHandle _handle;
};

TEST(Thread, HandleIsSignalledAtTheEndWithTheExitCode) {
  BlockedThread thread(42);
  ASSERT_TRUE(thread.handle());
  DWORD exitCode = 0;
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeThread(thread.handle(), &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);

  EXPECT_EQ(thread.finish(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread.handle(), 0), WAIT_OBJECT_0) << "stays signalled";
  EXPECT_TRUE(GetExitCodeThread(thread.handle(), &exitCode));
  EXPECT_EQ(exitCode, 42u);
  EXPECT_EQ(thread.idSeenByThread(), thread.id());
  EXPECT_NE(thread.id(), GetCurrentThreadId());
}

TEST(Thread, CanBeAwaitedTogetherWithAnEvent) {
  BlockedThread thread;
  UniqueHandle event = makeEvent(false);
  // The event is never set, so index 1 can only mean the thread.
  HANDLE handles[] = {event.get(), thread.handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), WAIT_TIMEOUT);
  thread.finish();
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
}

// Lowering is always allowed; raising may need a right the process lacks,
// and is then refused with ERROR_ACCESS_DENIED, never reported as done.
TEST(ThreadPriority, EachLevelIsSetOrVisiblyRefused) {
  BlockedThread thread;
  ASSERT_TRUE(thread.handle());
  EXPECT_EQ(GetThreadPriority(thread.handle()), THREAD_PRIORITY_NORMAL);
  // The lowering levels come before the raising ones, which the system may refuse.
  const int levels[] = {THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST,
                        THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                        THREAD_PRIORITY_TIME_CRITICAL};
  int refused = 0;
  for (int level : levels) {
    SetLastError(0);
    if (SetThreadPriority(thread.handle(), level)) {
      EXPECT_EQ(GetThreadPriority(thread.handle()), level);
    } else {
      ++refused;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << level;
    }
  }
  if (refused > 0)
    std::printf("%d priority levels refused by the system\n", refused);
}

TEST(ThreadPriority, PseudoHandleNamesTheCallingThread) {
  // A thread of its own takes the lowered priority with it when it ends, and the test's thread
  // keeps its own.
  int seen = 0;
  BOOL set = FALSE;
  std::thread([&] {
    set = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    seen = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_TRUE(set);
  EXPECT_EQ(seen, THREAD_PRIORITY_BELOW_NORMAL);
}

TEST(ThreadPriority, LevelsOutsideTheNormalClassAreInvalid) {
  BlockedThread thread;
  // The normal class takes -2 to 2, -15 and 15; these values lie just outside or between them.
  for (int level : {3, -3, 7, 14, 16, -16, 100}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(thread.handle(), level)) << level;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << level;
  }
  // The refused calls must have left the priority as it was.
  EXPECT_EQ(GetThreadPriority(thread.handle()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
