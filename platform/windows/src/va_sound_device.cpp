// On Windows the only sound device is the system's own DirectSound.
#include "va_sound_device.h"

#include "platform.h"

namespace va::platform {

std::vector<std::string> soundDevices() { return {"default"}; }

bool hasSoundDevice(std::string_view name) { return name == "default"; }

bool selectSoundDevice(const SoundDeviceChoice& choice) { return hasSoundDevice(choice.device); }

SoundDeviceChoice selectedSoundDevice() { return SoundDeviceChoice{}; }

std::string soundDeviceErrorText(std::int32_t hr, std::string_view fileOutput) {
  // Wine's DirectSound answers E_INVALIDARG when it finds no sound server.
  if (hr == DSERR_NODRIVER || hr == E_INVALIDARG) {
    return "No sound device was found. Start the sound server (PulseAudio under Wine) or connect an audio "
           "device; to play without one, write the audio to a WAV file instead with " +
           (fileOutput.empty() ? std::string("the program's WAV file output") : std::string(fileOutput)) + ".";
  }
  return "The sound device could not be opened.";
}

}  // namespace va::platform
