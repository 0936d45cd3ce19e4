// How a test reaches the private sound server of ./va test.
//
// ./va test (and tools/pulse-env's pulse_start) sets VA_PULSE_DIR. A test
// that needs sound starts with VA_REQUIRE_SOUND_SERVER(): outside that
// environment it skips and says why; inside it the test fails loudly when the
// server cannot be used. Test processes run side by side, so each gets a null
// sink of its own: under Wine tools/wine-run starts a server per program; on
// Linux the first VA_REQUIRE_SOUND_SERVER() of a process loads a sink of its
// own into the shared server and points PULSE_SINK at it, so everything the
// process connects afterwards (libpulse's default sink, SinkRecorder) uses it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "va_sound_device.h"

namespace va::test {

// True when VA_PULSE_DIR names the private server's folder.
bool soundServerConfigured();
// The server's address as the tests see it (PULSE_SERVER), for messages.
std::string soundServerAddress();
// Makes the process's own sink on first use; empty when the process can play
// and record, else the reason. Only meaningful when the server is configured.
std::string prepareSoundServer();

}  // namespace va::test

#define VA_REQUIRE_SOUND_SERVER()                                                             \
  do {                                                                                        \
    if (!::va::test::soundServerConfigured())                                                 \
      GTEST_SKIP() << "no private sound server: run through ./va test "                       \
                      "(or source tools/pulse-env; pulse_start DIR)";                         \
    const std::string vaSoundServerError_ = ::va::test::prepareSoundServer();                 \
    if (!vaSoundServerError_.empty()) FAIL() << vaSoundServerError_;                          \
  } while (0)

// The deterministic virtual device where the target has one (Linux), else
// the private sound server as VA_REQUIRE_SOUND_SERVER() asks for it.
#define VA_REQUIRE_VIRTUAL_DEVICE_OR_SOUND_SERVER()                \
  do {                                                             \
    if (::va::platform::hasSoundDevice("virtual")) {               \
      ::va::platform::SoundDeviceChoice vaVirtualChoice_;          \
      vaVirtualChoice_.device = "virtual";                         \
      ASSERT_TRUE(::va::platform::selectSoundDevice(vaVirtualChoice_)); \
    } else {                                                       \
      VA_REQUIRE_SOUND_SERVER();                                   \
    }                                                              \
  } while (0)
