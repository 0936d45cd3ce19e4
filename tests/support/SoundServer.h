// How a test knows whether the private sound server of ./va test is there.
// ./va test (and tools/pulse-env's pulse_start) sets VA_PULSE_DIR; a test
// that needs sound fails loudly when the server is set up but broken, and
// skips with the reason only when it runs outside that environment.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace va::test {

// True when VA_PULSE_DIR names the private server's folder.
bool soundServerConfigured();
// The server's address as the tests see it (PULSE_SERVER), for messages.
std::string soundServerAddress();

}  // namespace va::test

#define VA_REQUIRE_SOUND_SERVER()                                                                        \
  do {                                                                                                   \
    if (!::va::test::soundServerConfigured())                                                            \
      GTEST_SKIP() << "no private sound server: run through ./va test "                                  \
                      "(or source tools/pulse-env; pulse_start DIR)";                                    \
  } while (0)
