// On Linux the sound server's devices are read back from the null sink's
// monitor, the virtual device from its own recording.
#include <algorithm>
#include <cstring>

#include "PlayedAudio.h"
#include "platform.h"
#include "va_virtual_sound.h"

namespace va::test {

namespace {

// The virtual device's runs since start(), 16-bit stereo, one after the other.
class VirtualRecording final : public PlayedAudio {
 public:
  std::string start() override {
    va::platform::virtual_sound::clearRecording();
    _startTimer = timeGetTime();
    _startedAt = std::chrono::steady_clock::now();
    return {};
  }

  Wave stop() override {
    Wave wave{48000, 2, {}};
    const auto runs = va::platform::virtual_sound::recording();
    // A new ring is played and stopped at once to set it up; on a slow
    // machine that plays a frame or two of its initial silence, a run that
    // carries no audio.
    _runs = static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const auto& run) {
      return std::any_of(run.bytes.begin(), run.bytes.end(), [](BYTE b) { return b != 0; });
    }));
    for (const auto& run : runs) {
      if (&run == &runs.front())
        _firstFrame = _startedAt + std::chrono::microseconds(
                                      static_cast<long long>((run.firstFrameTimerMs - _startTimer) * 1000.0));
      for (std::size_t i = 0; i + 1 < run.bytes.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, &run.bytes[i], 2);
        wave.samples.push_back(s / 32768.0f);
      }
    }
    return wave;
  }

  std::chrono::steady_clock::time_point firstFrameAt() const override { return _firstFrame; }
  std::size_t runs() const override { return _runs; }

 private:
  DWORD _startTimer = 0;
  std::chrono::steady_clock::time_point _startedAt{};
  std::chrono::steady_clock::time_point _firstFrame{};
  std::size_t _runs = 0;
};

}  // namespace

std::unique_ptr<PlayedAudio> PlayedAudio::forDevice(const std::string& device) {
  if (device == "virtual") return std::make_unique<VirtualRecording>();
  return monitorRecording();
}

}  // namespace va::test
