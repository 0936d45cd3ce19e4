// The device choice of va_sound_device.h on Linux, and the message for a
// user when the chosen device cannot be opened.
#include <mutex>

#include "dsound_backend.h"
#include "va_sound_device.h"

namespace va::platform {

namespace {

// One instance serves both namespaces here: the selection functions write and read the choice, and
// the opening code leaves its failure reason for the user's message.
struct ChoiceState {
  std::mutex mutex;  // guards everything below
  SoundDeviceChoice choice;
  std::string lastFailure;  // why the last open failed, for the user's message
};

// Built on the first call, so code that runs during static initialisation can already select a
// device; the language makes that first construction thread-safe.
ChoiceState& state() {
  static ChoiceState instance;
  return instance;
}

}  // namespace

std::vector<std::string> soundDevices() { return {"default", "pulse", "virtual"}; }

bool hasSoundDevice(std::string_view name) { return name == "default" || name == "pulse" || name == "virtual"; }

// A refused choice leaves the earlier one in place. An accepted one counts from the next
// openChosenDevice(); devices already open are not touched.
bool selectSoundDevice(const SoundDeviceChoice& choice) {
  if (!hasSoundDevice(choice.device)) return false;
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with values at or below -1e6.
  if (choice.device == "virtual" && !(choice.virtualOptions.skewPpm > -1e6)) return false;
  std::lock_guard lock(state().mutex);
  state().choice = choice;
  return true;
}

SoundDeviceChoice selectedSoundDevice() {
  std::lock_guard lock(state().mutex);
  return state().choice;
}

std::string soundDeviceErrorText(std::int32_t hr, std::string_view fileOutput) {
  // Copied out under the lock so that the text is put together without holding it. With
  // DSERR_NODRIVER and the reason "refused" it begins "No sound server was found (refused)."
  std::string detail;
  {
    std::lock_guard lock(state().mutex);
    detail = state().lastFailure;
  }
  if (hr == DSERR_NODRIVER) {
    return "No sound server was found" + (detail.empty() ? std::string() : " (" + detail + ")") +
           ". Start PulseAudio (or PipeWire with its PulseAudio service), or name a running one in "
           "PULSE_SERVER; to play without a sound server, write the audio to a WAV file instead with " +
           (fileOutput.empty() ? std::string("the program's WAV file output") : std::string(fileOutput)) + ".";
  }
  if (!detail.empty()) return "The sound device could not be opened: " + detail + ".";
  return "The sound device could not be opened.";
}

}  // namespace va::platform

namespace va::dsound {

void rememberOpenFailure(HRESULT, std::string reason) {
  std::lock_guard lock(platform::state().mutex);
  platform::state().lastFailure = std::move(reason);
}

HRESULT openChosenDevice(std::shared_ptr<Device>& device) {
  // Works on a copy, so the mutex is free while the device opens, which may take time, and
  // rememberOpenFailure() can take it afterwards; it is not recursive.
  const platform::SoundDeviceChoice choice = platform::selectedSoundDevice();
  std::string failure;
  // Both "default" and "pulse" end up at PulseAudio.
  const HRESULT hr = choice.device == "virtual" ? openVirtualDevice(choice.virtualOptions, device, failure)
                                                : openPulseDevice(device, failure);
  if (FAILED(hr)) rememberOpenFailure(hr, std::move(failure));
  return hr;
}

}  // namespace va::dsound
