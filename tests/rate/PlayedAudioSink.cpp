#include "PlayedAudio.h"
#include "SinkRecorder.h"
#include "platform.h"

namespace va::test {

struct PlayedAudio::Engine {
  SinkRecorder recorder;
};

PlayedAudio::PlayedAudio() : _engine(std::make_unique<Engine>()) {}
PlayedAudio::~PlayedAudio() = default;

std::string PlayedAudio::start() {
  std::string error = _engine->recorder.start();
  // Wine's capture takes a few hundred ms to deliver its first frames.
  if (error.empty()) Sleep(500);
  return error;
}

Wave PlayedAudio::stop() {
  // The server's own latency, which varies from run to run.
  Sleep(1000);
  return _engine->recorder.stop();
}

}  // namespace va::test
