// The sound device of the renderers that a test program makes from the
// engine itself (not through the module, which has its own choice).
#pragma once

#include <gtest/gtest.h>

#include "va_sound_device.h"

// The engine's renderers here play on the deterministic virtual device
// where the target has one (Linux); elsewhere on the system's device.
class SoundDeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (va::platform::hasSoundDevice("virtual")) {
      va::platform::SoundDeviceChoice choice;
      choice.device = "virtual";
      ASSERT_TRUE(va::platform::selectSoundDevice(choice));
    }
  }
};
inline ::testing::Environment* const engineSoundDevice = ::testing::AddGlobalTestEnvironment(new SoundDeviceEnvironment);

