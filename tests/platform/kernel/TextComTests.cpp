// Text conversion, COM task memory and COM initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "KernelTestSupport.h"

namespace {

// "aé€" and its terminator: one WCHAR per character on both targets.
const char utf8Text[] = "a\xC3\xA9\xE2\x82\xAC";
const WCHAR wideText[] = {0x61, 0xE9, 0x20AC, 0};

TEST(TextConversion, Utf8RoundTrip) {
  // Without a buffer the call only returns the size needed. A length of -1 includes the
  // terminator, so three characters give 4.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, nullptr, 0), 4);
  WCHAR wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, wide, 8), 4);
  EXPECT_EQ(std::memcmp(wide, wideText, sizeof wideText), 0);

  // UTF-8 takes 1, 2 and 3 bytes for the characters, and the terminator makes 7.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wideText, -1, nullptr, 0, nullptr, nullptr), 7);
  char narrow[16] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wideText, -1, narrow, 16, nullptr, nullptr), 7);
  EXPECT_STREQ(narrow, utf8Text);
  // Without the terminator when the length is given.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8Text, 3, wide, 8), 2);
}

TEST(TextConversion, Failures) {
  const struct {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each row can carry its
    // own failing call.
    int (*call)();
    DWORD error;
  } calls[] = {
      {"short wide buffer",
       [] {
         WCHAR w[2];
         return MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, w, 2);
       },
       ERROR_INSUFFICIENT_BUFFER},
      {"short narrow buffer",
       [] {
         char n[2];
         return WideCharToMultiByte(CP_UTF8, 0, wideText, -1, n, 2, nullptr, nullptr);
       },
       ERROR_INSUFFICIENT_BUFFER},
      {"invalid UTF-8",
       [] {
         WCHAR w[2];
         // The byte C3 opens a two-byte sequence that "(" can't continue; the flag turns this into
         // an error instead of a replacement.
         return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, w, 2);
       },
       ERROR_NO_UNICODE_TRANSLATION},
      {"unknown code page",
       [] {
         WCHAR w[2];
         return MultiByteToWideChar(12345, 0, "a", 1, w, 2);
       },
       ERROR_INVALID_PARAMETER},
      {"empty source",
       [] {
         WCHAR w[2];
         // A length of 0 is an error and not an empty result.
         return MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 2);
       },
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : calls) {
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST(TextConversion, InvalidUtf8IsReplacedWhenAllowed) {
  WCHAR wide[4] = {};
  // The broken lead byte becomes one U+FFFD, and "(" is kept as a character of its own, which
  // makes 2.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3(", 2, wide, 4), 2);
  EXPECT_EQ(wide[0], static_cast<WCHAR>(0xFFFD));
  EXPECT_EQ(wide[1], static_cast<WCHAR>('('));
}

TEST(TaskMemory, AllocReallocFree) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(16));
  ASSERT_NE(p, nullptr);
  // Fifteen characters and the terminator fill the 16 bytes exactly.
  std::memcpy(p, "0123456789abcde", 16);
  p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "0123456789abcde") << "contents kept";
  CoTaskMemFree(p);
  // Freeing null does nothing, while an allocation of 0 bytes still returns a pointer that has to
  // be freed.
  CoTaskMemFree(nullptr);
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  EXPECT_EQ(CoTaskMemAlloc(~SIZE_T{0}), nullptr);
}

TEST(ComInit, CountsPerThreadAndKeepsTheModel) {
  HRESULT results[5] = {};
  // A new thread starts without COM, whatever the test's own thread has done. The second call
  // returns S_FALSE but still counts, so it needs its own CoUninitialize; the refused change of
  // model doesn't count. Two calls therefore bring the thread back to zero, and the other model is
  // then accepted.
  std::thread([&] {
    results[0] = CoInitialize(nullptr);
    results[1] = CoInitialize(nullptr);
    results[2] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
    results[3] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  std::thread([&] {
    results[4] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_FALSE);
  EXPECT_EQ(results[2], RPC_E_CHANGED_MODE);
  EXPECT_EQ(results[3], S_OK) << "a new model once uninitialised";
  EXPECT_EQ(results[4], S_OK) << "per thread";
}

}  // namespace
