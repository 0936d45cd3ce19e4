// On Linux the sound server's devices are read back from the null sink's
// monitor, the virtual device from its own recording.
#include <algorithm>
#include <cstring>
#include <vector>

#include "PlayedAudio.h"
#include "platform.h"
#include "va_virtual_sound.h"

namespace va::test {

namespace {

// The virtual device's runs since start(), 16-bit stereo, one after the other.
class VirtualRecording final : public PlayedAudio {
 public:
  explicit VirtualRecording(SilentRuns silentRuns) : _silentRuns(silentRuns) {}

  std::string start() override {
    va::platform::virtual_sound::clearRecording();
    // Both clocks are read together, so that stop() can carry the device's timer stamps over to
    // the steady clock.
    _startTimer = timeGetTime();
    _startedAt = std::chrono::steady_clock::now();
    return {};
  }

  Wave stop() override {
    Wave wave{48000, 2, {}};
    std::vector<va::platform::virtual_sound::PlayedRun> runs;
    _runs = 0;
    for (auto& run : va::platform::virtual_sound::recording()) {
      const bool sounds = std::any_of(run.bytes.begin(), run.bytes.end(), [](BYTE b) { return b != 0; });
      // Only runs with a nonzero byte are counted, even when Keep leaves the silent ones in the
      // wave.
      _runs += sounds;
      if (sounds || _silentRuns == SilentRuns::Keep) runs.push_back(std::move(run));
    }
    // Runs are joined without the pauses between them, so a frame's position gives its time only
    // within the first run.
    for (const auto& run : runs) {
      // A start at timer 5000 and a first frame at 5250 put frame 0 at 250000 microseconds after
      // _startedAt. With no run kept, the earlier value stays.
      if (&run == &runs.front())
        _firstFrame = _startedAt + std::chrono::microseconds(
                                      static_cast<long long>((run.firstFrameTimerMs - _startTimer) * 1000.0));
      // Steps by whole 16-bit samples; an odd last byte is left out.
      for (std::size_t i = 0; i + 1 < run.bytes.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, &run.bytes[i], 2);
        // Maps -32768 to -1.0 and 16384 to 0.5; the top value 32767 stays just below 1.0.
        wave.samples.push_back(s / 32768.0f);
      }
    }
    return wave;
  }

  std::chrono::steady_clock::time_point firstFrameAt() const override { return _firstFrame; }
  std::size_t runs() const override { return _runs; }

 private:
  const SilentRuns _silentRuns;
  DWORD _startTimer = 0;
  std::chrono::steady_clock::time_point _startedAt{};
  std::chrono::steady_clock::time_point _firstFrame{};
  std::size_t _runs = 0;
};

}  // namespace

std::unique_ptr<PlayedAudio> PlayedAudio::forDevice(const std::string& device, SilentRuns silentRuns) {
  if (device == "virtual") return std::make_unique<VirtualRecording>(silentRuns);
  return monitorRecording();
}

}  // namespace va::test
