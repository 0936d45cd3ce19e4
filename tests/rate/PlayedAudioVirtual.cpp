/*
 * Takes the played audio from the virtual device's recording: start() clears it so that earlier
 * tests leave nothing behind, and stop() converts it to float samples.
 */
#include <cstdint>
#include <cstring>

#include "PlayedAudio.h"
#include "VirtualRecording.h"

namespace va::test {

struct PlayedAudio::Engine {};

PlayedAudio::PlayedAudio() = default;
PlayedAudio::~PlayedAudio() = default;

std::string PlayedAudio::start() {
  va::platform::virtual_sound::clearRecording();
  return {};
}

// The renderer plays 16-bit stereo in these tests.
Wave PlayedAudio::stop() {
  const PlayedStream played = playedStream();
  _runs = played.runs.size();
  Wave wave;
  wave.channels = 2;
  wave.rate = 48000;
  const std::vector<BYTE> bytes = played.bytes();
  // Testing i + 1 drops an odd last byte; -32768 becomes -1.0.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::int16_t value;
    std::memcpy(&value, &bytes[i], 2);
    wave.samples.push_back(static_cast<float>(value / 32768.0));
  }
  return wave;
}

}  // namespace va::test
