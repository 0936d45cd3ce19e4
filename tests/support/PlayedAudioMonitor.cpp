// A sound server's device read back from the private null sink's monitor:
// every device under Wine, the PulseAudio device on Linux.
#include "SinkRecorder.h"
#include "PlayedAudio.h"

namespace va::test {

namespace {

class MonitorRecording final : public PlayedAudio {
 public:
  std::string start() override { return _recorder.start(); }
  Wave stop() override { return _recorder.stop(); }
  std::chrono::steady_clock::time_point firstFrameAt() const override { return _recorder.startedAt(); }

 private:
  SinkRecorder _recorder;
};

}  // namespace

std::unique_ptr<PlayedAudio> monitorRecording() { return std::make_unique<MonitorRecording>(); }

}  // namespace va::test
