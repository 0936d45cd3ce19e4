// The platform half of SinkRecorder: one implementation per target
// (SinkRecorderPulse.cpp on Linux, SinkRecorderCapture.cpp on Windows).
#pragma once

#include <memory>
#include <string>

#include "SinkRecorder.h"

namespace va::test {

class SinkRecorder::Engine {
 public:
  virtual ~Engine() = default;
  // Ends the recording; throws std::runtime_error when it broke off.
  virtual Wave finish() = 0;
};

// Starts recording the sink's monitor; null with the reason in `error`.
std::unique_ptr<SinkRecorder::Engine> startRecorderEngine(std::string& error);

// The monitor source of the sink the tests play into.
std::string monitorSourceName();

}  // namespace va::test
