/*
 * Checks that the platform layer names a known target and that HRESULT macros treat S_FALSE as
 * success.
 */
#include <gtest/gtest.h>

#include "platform.h"

TEST(Platform, NamesItsTarget) {
  const std::string name = va::platform::targetName();
  EXPECT_TRUE(name == "linux" || name == "windows");
}

TEST(Platform, HresultMacrosFollowTheSignBit) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_POINTER));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002));
}
