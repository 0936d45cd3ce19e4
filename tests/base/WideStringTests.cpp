/*
 * Checks that AMGetWideString gives the caller a separate copy to free with CoTaskMemFree, even of
 * an empty string, and refuses null.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "WideString.h"

namespace {

TEST(AMGetWideString, ReturnsATaskMemoryCopy) {
  for (LPCWSTR text : {L"renderInputPin", L""}) {
    LPWSTR copy = nullptr;
    ASSERT_EQ(AMGetWideString(text, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_EQ(std::wcscmp(copy, text), 0);
    CoTaskMemFree(copy);
  }
}

TEST(AMGetWideString, RejectsNullPointers) {
  EXPECT_EQ(AMGetWideString(L"x", nullptr), E_POINTER);
  // Non-null at first, to show that the failing call clears it.
  LPWSTR copy = reinterpret_cast<LPWSTR>(&copy);
  EXPECT_EQ(AMGetWideString(nullptr, &copy), E_POINTER);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
