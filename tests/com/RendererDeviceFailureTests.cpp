// A renderer whose sound device cannot be opened. Linux only: there the
// process can point PulseAudio at a server that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform.h"
#include "va_sound_device.h"

#include "HresultText.h"
#include "VaAudioRender.h"

namespace {

TEST(RendererCreation, FailsWithTheSoundDevicesResultAndLeavesNothing) {
  const va::platform::SoundDeviceChoice previous = va::platform::selectedSoundDevice();
  const char* oldServer = std::getenv("PULSE_SERVER");
  const std::string saved = oldServer ? oldServer : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/va-renderer-test/native", 1);
  va::platform::SoundDeviceChoice pulse;
  pulse.device = "pulse";
  ASSERT_TRUE(va::platform::selectSoundDevice(pulse));

  const LONG before = CBaseObject::ObjectsActive();
  HRESULT result = S_OK;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);

  va::platform::selectSoundDevice(previous);
  if (oldServer)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");

  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(hr(DSERR_NODRIVER), hr(result));
  EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

}  // namespace
