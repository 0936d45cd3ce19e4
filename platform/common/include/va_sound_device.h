// Which sound device DirectSoundCreate8 opens for the default device. The
// graph host and the tests choose before a renderer is made; the renderer
// itself always asks DirectSound for the default device.
//
// Devices by name:
// - "default": the platform's own choice (PulseAudio on Linux, the system's
//   DirectSound on Windows). Chosen at start.
// - "pulse" (Linux): PulseAudio; PULSE_SERVER and PULSE_SINK pick the server
//   and the sink as for any PulseAudio client.
// - "virtual" (Linux): plays in real time from the monotonic clock, with the
//   options below; records what it played (va_virtual_sound.h) and can write
//   it to a WAV file.
//
// Thread contract: any thread; a choice applies to device objects created
// after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace va::platform {

struct VirtualSoundOptions {
  // The device's clock runs this much fast (positive) or slow against the
  // monotonic clock; above -1000000.
  double skewPpm = 0.0;
  // Time from Play until the first byte is heard.
  unsigned startLatencyMs = 0;
  // When set, the played audio is also written to this WAV file (made when
  // the device is created, completed when it is released).
  std::string wavPath;
  // Whether the device takes AC-3 wrapped for S/PDIF (IEC 61937).
  bool iec61937 = false;
  // Keeps every played byte in memory for inspection; a long file output
  // turns it off.
  bool keepRecording = true;
};

struct SoundDeviceChoice {
  std::string device = "default";
  VirtualSoundOptions virtualOptions;  // used by "virtual" only
};

// The devices this target offers, "default" first.
std::vector<std::string> soundDevices();
bool hasSoundDevice(std::string_view name);

// False, and nothing changes, for a device this target does not offer or
// options it cannot honour.
bool selectSoundDevice(const SoundDeviceChoice& choice);
SoundDeviceChoice selectedSoundDevice();

// The text a user sees when DirectSoundCreate8 failed with hr: the cause
// and the way out. fileOutput names how this program writes to a WAV file
// instead (e.g. "vaplay --wav FILE.wav"); without it the text says "the
// program's WAV file output".
std::string soundDeviceErrorText(std::int32_t hr, std::string_view fileOutput = {});

}  // namespace va::platform
