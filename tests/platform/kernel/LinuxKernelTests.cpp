// Linux only: the replaceable timer, refused priorities, null pointers that
// the platform would fault on, and the answers that differ by design.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "KernelTestSupport.h"
#include "va_linux_timer.h"

namespace {

// fakeClock takes no argument, so its time has to be a global. It is atomic because the reader
// thread below can call the clock too.
std::atomic<DWORD> fakeNow{0};
DWORD fakeClock() { return fakeNow.load(); }

TEST(LinuxTimer, TestsCanReplaceTimeGetTime) {
  // This is 16 ms before the 32-bit counter wraps, so the 5 set next stands for 21 ms later.
  fakeNow = 0xFFFFFFF0u;
  va::platform::setMillisecondClock(fakeClock);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
  fakeNow = 5;
  EXPECT_EQ(timeGetTime(), 5u) << "wraps as the test says";
  va::platform::setMillisecondClock(nullptr);
  // The tick is read first, so the unsigned difference below is the small time passed since, even
  // across a wrap. It also requires both functions to count from the same origin.
  const DWORD tick = GetTickCount();
  EXPECT_LT(timeGetTime() - tick, 1000u) << "the system timer again";
}

// A race between replacing the timer and reading it corrupts nothing that
// the test could look at: only ThreadSanitizer (linux-tsan) can fail this
// case; elsewhere it passes whether the replacement is safe or not.
TEST(LinuxTimer, ReplacingWhileOthersReadIsSafe) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop)
      (void)timeGetTime();
  });
  for (int i = 0; i < 1000; ++i)
    va::platform::setMillisecondClock(i % 2 ? fakeClock : nullptr);
  // The loop ends on i = 999, which is odd and leaves fakeClock installed, so the system timer is
  // put back for the tests that follow.
  va::platform::setMillisecondClock(nullptr);
  stop = true;
  // The reader refers to the local stop flag and must have ended before that goes out of scope.
  reader.join();
}

// Drops CAP_SYS_NICE from the calling thread only: capabilities are per
// thread on Linux, so the rest of the test program keeps its rights.
bool dropNiceCapability() {
  // Version 3 of the interface passes 64 capability bits as two 32-bit structures, hence the array
  // of two; pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  // CAP_SYS_NICE is 23, so this clears bit 23 of the first structure. Only the effective set
  // changes, which is the one the kernel checks.
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(LinuxThreadPriority, ARefusedRaiseIsReportedAsFailure) {
  rlimit limit{};
  getrlimit(RLIMIT_NICE, &limit);
  // The limit allows a nice value down to 20 minus itself: 20 allows 0, which is no raise, while
  // 21 allows -1. Above 20 the raise could succeed without the capability and the test would prove
  // nothing.
  if (limit.rlim_cur > 20)
    GTEST_SKIP() << "RLIMIT_NICE " << limit.rlim_cur << " lets this process raise priorities without rights";
  // Each BOOL starts as the opposite of what is expected, so a call that never ran cannot pass.
  BOOL dropped = FALSE, raised = TRUE, lowered = FALSE;
  DWORD error = 0;
  int after = 0;
  // The capability is lost with this thread. Results are only stored here and checked after the
  // join, because a fatal assertion inside the lambda would leave just the lambda.
  std::thread([&] {
    dropped = dropNiceCapability();
    SetLastError(0);
    raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    // Read at once, before another call can replace the error.
    error = GetLastError();
    after = GetThreadPriority(GetCurrentThread());
    lowered = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  }).join();
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(raised);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(after, THREAD_PRIORITY_NORMAL) << "unchanged";
  EXPECT_TRUE(lowered) << "lowering needs no right";
}

TEST(LinuxNullPointers, AreFailuresNotFaults) {
  // Each entry's function returns true if the call reported failure. The ordinal 5 is a number in
  // place of a name pointer and must not be read as text. For TryEnterCriticalSection the 0 means
  // that the last error stays as it was cleared.
  const struct {
    const char* name;
    bool (*fails)();
    DWORD error;
  } cases[] = {
      {"WaitForMultipleObjects", [] { return WaitForMultipleObjects(1, nullptr, FALSE, 0) == WAIT_FAILED; },
       ERROR_NOACCESS},
      {"GetExitCodeThread", [] { return !GetExitCodeThread(GetCurrentThread(), nullptr); }, ERROR_NOACCESS},
      {"QueryPerformanceCounter", [] { return !QueryPerformanceCounter(nullptr); }, ERROR_NOACCESS},
      {"GetModuleFileNameA", [] { return GetModuleFileNameA(nullptr, nullptr, 10) == 0; }, ERROR_NOACCESS},
      {"LoadLibraryA", [] { return LoadLibraryA(nullptr) == nullptr; }, ERROR_INVALID_PARAMETER},
      {"GetProcAddress by ordinal",
       [] { return GetProcAddress(nullptr, reinterpret_cast<LPCSTR>(5)) == nullptr; }, ERROR_PROC_NOT_FOUND},
      {"GetModuleHandleExA", [] { return !GetModuleHandleExA(0, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {"MultiByteToWideChar", [] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, nullptr, 0) == 0; },
       ERROR_INVALID_PARAMETER},
      {"TryEnterCriticalSection", [] { return !TryEnterCriticalSection(nullptr); }, 0},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_TRUE(c.fails()) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // These two return nothing to check; getting past them without a fault is the test.
  EnterCriticalSection(nullptr);
  LeaveCriticalSection(nullptr);
}

TEST(LinuxModules, WindowsStyleAndUnknownNames) {
  std::string path = KERNEL_TEST_MODULE;
  for (auto& c : path)
    if (c == '/')
      c = '\\';
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << path;
  // Loaded with backslashes and looked up with slashes, both spellings must lead to one handle.
  EXPECT_EQ(GetModuleHandleA(KERNEL_TEST_MODULE), module) << "the same module by its own path";
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(bogusHandle())));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Wine 8 departs from the documented platform behaviour in these four; we follow the documented
// current behaviour.
TEST(LinuxDocumentedBehaviour, TruncatedModuleFileNameIsTerminated) {
  char full[4096];
  const DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
  // The length has to exceed 4 so that each size below really cuts the name short.
  ASSERT_GT(length, 4u);
  // The returned length leaves out the terminator, so a buffer of exactly that size is one too
  // small. At size 1 only the terminator fits.
  for (DWORD size : {length, DWORD{4}, DWORD{1}}) {
    char buffer[4096];
    // Filled with x so that a terminator found later must come from the call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, size), size);
    EXPECT_EQ(buffer[size - 1], '\0') << size;
  }
}

TEST(LinuxDocumentedBehaviour, ReleasingNoCountIsInvalid) {
  // With count 0 and maximum 1 there is room for a release, so only the count of zero can be the
  // reason for refusal.
  UniqueHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LinuxDocumentedBehaviour, WaitAllRefusesAnObjectTwice) {
  UniqueHandle event = makeEvent(false);
  HANDLE handles[] = {event.get(), event.get()};
  SetLastError(0);
  // The timeout is 0 and the event unsignalled, so if the wait were accepted it would return
  // WAIT_TIMEOUT instead of hanging.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LinuxDocumentedBehaviour, Utf8RefusesADefaultCharacter) {
  const WCHAR wide[] = {0x61, 0};
  char narrow[8];
  BOOL used = FALSE;
  SetLastError(0);
  // The default character itself is null and the buffer is large enough; the pointer to used alone
  // must cause the refusal.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LinuxEvents, NamedObjectsAreRefusedRatherThanNotShared) {
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(LinuxText, ACodePointBeyondTheBmpIsOneWchar) {
  WCHAR wide[2] = {};
  // The four UTF-8 bytes give 0x1F600, which fits in one unit because WCHAR holds 32 bits here;
  // with 16-bit units it would take two.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 2), 1);
  EXPECT_EQ(wide[0], static_cast<WCHAR>(0x1F600));
  // Zeroed because converting an explicit length of 1 adds no terminator, and EXPECT_STREQ needs
  // one after the four bytes.
  char narrow[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 1, narrow, 8, nullptr, nullptr), 4);
  EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
}

TEST(LinuxMessageBox, WritesOneLineAndAnswersWithTheDefaultButton) {
  // The last entry names a third button in a box that has two; the answer then falls back to the
  // first, IDRETRY.
  const struct {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const int answer = MessageBoxA(nullptr, "text", "Caption", c.type);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: text\n");
    EXPECT_EQ(answer, c.answer) << c.type;
  }
  EXPECT_EQ(FindWindowA(nullptr, nullptr), nullptr);
}

}  // namespace
