// Helpers of the sound tests: devices by name, wave formats, buffers with a
// tone in them, and the probe that reads back what a device played.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PlayedAudio.h"
#include "Wave.h"
#include "WaveTypes.h"
#include "platform.h"
#include "va_sound_device.h"

namespace va::test {

// The devices the shared tests run on: every device of the target, without
// "default" where it is one of the named ones.
std::vector<std::string> testedSoundDevices();
// Test names may not hold every character of a device name.
std::string deviceTestName(const testing::TestParamInfo<std::string>& info);

// Selects the device (and skips without the private sound server when it
// needs one); returns a created device at cooperative level DSSCL_PRIORITY.
// Failures are reported through gtest at the caller.
IDirectSound8* openDevice(const std::string& name,
                          const va::platform::VirtualSoundOptions& options = {});
bool needsSoundServer(const std::string& device);

WAVEFORMATEXTENSIBLE extensibleFormat(WORD channels, DWORD rate, WORD bits, WORD validBits, const GUID& subFormat,
                                      DWORD channelMask);

constexpr DWORD kRendererFlags =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;

DSBUFFERDESC bufferDesc(const WAVEFORMATEX* format, DWORD bytes, DWORD flags = kRendererFlags);

// A buffer made and queried for IDirectSoundBuffer8 as the renderer does it;
// null (with a gtest failure) when that fails.
IDirectSoundBuffer8* makeBuffer(IDirectSound8* ds, const WAVEFORMATEX* format, DWORD bytes,
                                DWORD flags = kRendererFlags);

// Writes 16-bit stereo frames of a sine through Lock and Unlock; phase
// continues across the ring so that a looping ring of whole periods plays a
// clean tone.
void fillTone(IDirectSoundBuffer8* buffer, DWORD bytes, double hz, unsigned rate, double amplitude = 0.5);

// Releases a COM pointer and expects the count to reach zero.
template <typename T>
void releaseLast(T*& p) {
  if (!p) return;
  EXPECT_EQ(p->Release(), 0u);
  p = nullptr;
}

// One reading of the play cursor with the moment it was taken.
struct CursorSample {
  std::chrono::steady_clock::time_point at;
  DWORD timer = 0;  // timeGetTime()
  DWORD cursor = 0;
};

// Least-squares slope of the unwrapped cursor (bytes) against time, in bytes
// per second (steady clock, or the millisecond timer when byTimer).
double cursorRate(const std::vector<CursorSample>& samples, DWORD ringSize, bool byTimer = false);
// Unwraps the cursor readings into bytes since the first reading.
std::vector<double> unwrapCursor(const std::vector<CursorSample>& samples, DWORD ringSize);

}  // namespace va::test
