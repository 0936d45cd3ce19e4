// What a device played, read back on either target: the virtual device's own
// recording on Linux, the private null sink's monitor for a sound server's
// device (every device under Wine). start() before the device plays, stop()
// after it has finished.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "Wave.h"

namespace va::test {

// What a device played, read back: the sink's monitor for a sound server,
// the recording of the virtual device.
class PlayedAudio {
 public:
  virtual ~PlayedAudio() = default;
  // Runs that carry no sound: a renderer plays and stops each new ring at
  // once to set it up, which on a slow machine plays a frame or two of its
  // initial silence. The stream as a renderer played it leaves them out.
  enum class SilentRuns { Keep, Drop };
  static std::unique_ptr<PlayedAudio> forDevice(const std::string& device, SilentRuns silentRuns = SilentRuns::Keep);
  // "" when recording runs.
  virtual std::string start() = 0;
  // 16-bit stereo at 48000 Hz as float: what played since start().
  virtual Wave stop() = 0;
  // Steady-clock time at which frame 0 of the wave was heard (about).
  virtual std::chrono::steady_clock::time_point firstFrameAt() const = 0;
  // Continuous play runs (Play to Stop) that carried sound, in the last
  // stop(); 0 where the recording cannot tell.
  virtual std::size_t runs() const { return 0; }
};
// The private null sink's monitor, as a sound server's device is read back.
std::unique_ptr<PlayedAudio> monitorRecording();

}  // namespace va::test
