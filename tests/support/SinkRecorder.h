// Records what the private PulseAudio server's null sink plays (its monitor
// source) while a test plays, on both targets:
// - Linux: a libpulse record stream on "$PULSE_SINK.monitor".
// - Windows under Wine: DirectSoundCapture8 on the default capture device,
//   which tools/pulse-env makes the sink's monitor.
// The recording is 32-bit float at the sink's rate and channel count
// (48000 Hz, 2 channels), so it holds the played samples unchanged.
//
// Time line: frame 0 of the recording is what the sink played at about the
// moment start() returned (startedAt()); a sound that the player starts at a
// later moment T shows up at about (T - startedAt()) * rate frames plus the
// player's own output latency. tests/support/README.md gives measured figures.
//
// One thread at a time; start() and stop() pair up, and the destructor stops a
// recording still running.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Wave.h"

namespace va::test {

class SinkRecorder {
 public:
  static constexpr unsigned kRate = 48000;
  static constexpr unsigned kChannels = 2;

  SinkRecorder();
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // Starts recording; returns an empty string on success, else the reason
  // (e.g. ASSERT_EQ(recorder.start(), "")).
  [[nodiscard]] std::string start();
  // Ends the recording and hands it over; an empty wave when none ran.
  Wave stop();
  bool recording() const;
  std::chrono::steady_clock::time_point startedAt() const;

  // The platform's recording engine.
  class Engine;

 private:
  std::unique_ptr<Engine> _engine;
  std::chrono::steady_clock::time_point _startedAt{};
};

}  // namespace va::test
