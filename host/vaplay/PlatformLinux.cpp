// What vaplay does differently on Linux: the sound device (PulseAudio, or the
// virtual device writing --output), where the module lies, and no system
// graph to hand files to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Playback.h"
#include "Source.h"
#include "Player.h"
#include "RendererModule.h"
#include "DiagnosticText.h"
#include "va_sound_device.h"

namespace va::vaplay {

const char* const RendererModule::kBuildCommand = "./va build linux";

// Built from the program's own location, so the working directory does not matter:
// /opt/va/bin/vaplay gives /opt/va/bin/../lib/libVaAudioRender.so.
std::string RendererModule::defaultPath() {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A length that fills the buffer may mean a path cut short, so it counts as no path at all;
  // without a slash the folder then becomes ".".
  std::string program(buffer, length < sizeof buffer ? length : 0);
  const auto slash = program.find_last_of('/');
  const std::string bin = slash == std::string::npos ? "." : program.substr(0, slash);
  return bin + "/../lib/libVaAudioRender.so";
}

// Our PulseAudio device plays what it holds to its end when released.
const unsigned kDeviceDrainMs = 0;

const char* const kLostDeviceHint =
    "the sound server went away while playing; start it again (PulseAudio, or PipeWire with its PulseAudio "
    "service) and play the file again, or use --output FILE.wav to play into a file";

// playFile calls this before it creates the renderer, so the device is chosen by then. With
// --output the choice alone is enough; PulseAudio is also tried out, so that a missing sound
// server is reported with advice instead of failing later in the graph.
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
  // Opened just to learn whether it works; the pointer lets go of it on return.
  ComPtr<IDirectSound8> ds;
  const HRESULT hr = DirectSoundCreate8(nullptr, ds.put(), nullptr);
  if (SUCCEEDED(hr)) return kPlayed;
  error = hr == DSERR_NODRIVER
              ? "no sound server found (PulseAudio): use --output FILE.wav to play into a file"
              : "the sound device cannot be opened (" + errorName(hr) + "): use --output FILE.wav to play into a file";
  return kNoSoundServer;
}
StandardInput::~StandardInput() {
  // The name stays empty when standard input was played in place, and then there is nothing to
  // delete.
  if (!copy.empty()) unlink(copy.c_str());
}

std::string readStandardInput(StandardInput& input, std::string& problem) {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) != 0 || isatty(STDIN_FILENO)) {
    problem = "- plays standard input, which is a terminal here: pipe a WAV file into vaplay, or name the file";
    return {};
  }
  // A file is read where it lies, through its descriptor.
  if (S_ISREG(status.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) return "/proc/self/fd/0";
  // Pipes land here, and so do files already read part of the way: opening /proc/self/fd/0 would
  // start again at byte 0, while the copy starts at the current offset.
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/vaplay-stdin-XXXXXX";
  // mkstemp replaces the X's inside the string itself, so from here on it holds the real file
  // name.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    problem = "standard input cannot be kept in " + name + ": " + std::strerror(errno);
    return {};
  }
  // Recorded before the copying starts, so that the destructor also removes a copy that failed
  // halfway.
  input.copy = name;
  char buffer[65536];
  for (ssize_t got; (got = read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || write(fd, buffer, std::size_t(got)) != got) {
      problem = std::string("standard input cannot be read to its end: ") + std::strerror(errno);
      close(fd);
      return {};
    }
  }
  close(fd);
  return name;
}

int playThroughSystemGraph(const Options&, IBaseFilter*) {
  return fail(kBadCommandLine,
              "--system-graph plays through the system's filter graph manager, which only the Windows build has");
}

}  // namespace va::vaplay
