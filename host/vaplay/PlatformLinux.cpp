// What vaplay does differently on Linux: the sound device (PulseAudio, or the
// virtual device writing --output), where the module lies, and no system
// graph to hand files to.
#include <string>

#include "Playback.h"
#include "Player.h"
#include "RendererModule.h"
#include "DiagnosticText.h"
#include "va_sound_device.h"

namespace va::vaplay {

const char* const RendererModule::kBuildCommand = "./va build linux";

std::string RendererModule::defaultPath() {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string program(buffer, length < sizeof buffer ? length : 0);
  const auto slash = program.find_last_of('/');
  const std::string bin = slash == std::string::npos ? "." : program.substr(0, slash);
  return bin + "/../lib/libVaAudioRender.so";
}

const char* const kLostDeviceHint =
    "the sound server went away while playing; start it again (PulseAudio, or PipeWire with its PulseAudio "
    "service) and play the file again, or use --output FILE.wav to play into a file";

int prepareSoundDevice(const Options& options, std::string& error) {
  platform::SoundDeviceChoice choice;
  if (!options.output.empty()) {
    choice.device = "virtual";
    choice.virtualOptions.wavPath = options.output;
    choice.virtualOptions.keepRecording = false;
    platform::selectSoundDevice(choice);
    return kPlayed;
  }
  choice.device = "pulse";
  platform::selectSoundDevice(choice);
  ComPtr<IDirectSound8> ds;
  const HRESULT hr = DirectSoundCreate8(nullptr, ds.put(), nullptr);
  if (SUCCEEDED(hr)) return kPlayed;
  error = hr == DSERR_NODRIVER
              ? "no sound server found (PulseAudio): use --output FILE.wav to play into a file"
              : "the sound device cannot be opened (" + errorName(hr) + "): use --output FILE.wav to play into a file";
  return kNoSoundServer;
}
int playThroughSystemGraph(const Options&, IBaseFilter*) {
  return fail(kBadCommandLine,
              "--system-graph plays through the system's filter graph manager, which only the Windows build has");
}

}  // namespace va::vaplay
