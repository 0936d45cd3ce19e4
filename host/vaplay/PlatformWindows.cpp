// What vaplay does differently on Windows: the system's DirectSound is the
// only sound device, the module lies beside the program, and files that are
// not RIFF/WAVE go to the system's filter graph manager.
#include <string>

#include "Playback.h"
#include "Player.h"
#include "RendererModule.h"
#include "Source.h"
#include "DiagnosticText.h"

namespace va::vaplay {

const char* const RendererModule::kBuildCommand = "./va build windows";

std::string RendererModule::defaultPath() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string program(buffer, length < sizeof buffer ? length : 0);
  const auto slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "\\VaAudioRender.ax";
}

const char* const kLostDeviceHint =
    "the sound device went away while playing (unplugged, or under Wine the sound server ended); connect it or "
    "start the server again, then play the file again";

// DirectSound's play cursor is the mixer's read position: under Wine its
// queue (up to about 60 ms) and the sound server's latency are still to be
// heard at EC_COMPLETE, and they are dropped when the device is released.
const unsigned kDeviceDrainMs = 150;

int prepareSoundDevice(const Options& options, std::string& error) {
  if (!options.output.empty()) {
    error = "--output plays into a file through the virtual sound device of the Linux build; on Windows vaplay "
            "plays to the sound device (under Wine, record the sound server to keep what it played)";
    return kBadCommandLine;
  }
  ComPtr<IDirectSound8> ds;
  const HRESULT hr = DirectSoundCreate8(nullptr, ds.put(), nullptr);
  if (SUCCEEDED(hr)) return kPlayed;
  // Wine's DirectSound answers E_INVALIDARG when it finds no sound server.
  error = hr == DSERR_NODRIVER || hr == E_INVALIDARG
              ? "no sound device found (DirectSound: " + errorName(hr) +
                    "): connect one, or under Wine start the sound server (PulseAudio)"
              : "the sound device cannot be opened (" + errorName(hr) + "): check it and try again";
  return kNoSoundServer;
}

StandardInput::~StandardInput() = default;

std::string readStandardInput(StandardInput&, std::string& problem) {
  problem = "- (standard input) plays on the Linux build only; name the file";
  return {};
}

void openDecodedSource(const std::string&, const std::string&, PlayerSource& source) { source.notWave = true; }

}  // namespace va::vaplay
