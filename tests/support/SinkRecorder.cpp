/*
 * Keeps at most one engine: start() creates it, stop() or the destructor ends it, and whether the
 * pointer is set is the only record of a running capture.
 */
#include "SinkRecorder.h"

#include <cstdlib>

#include "RecorderEngine.h"

namespace va::test {

std::string monitorSourceName() {
  const char* sink = std::getenv("PULSE_SINK");
  // An unset or empty PULSE_SINK gives "va_null.monitor".
  return std::string(sink && *sink ? sink : "va_null") + ".monitor";
}

SinkRecorder::SinkRecorder() = default;

SinkRecorder::~SinkRecorder() {
  if (!_engine) return;
  try {
    _engine->finish();
  } catch (...) {
    // A recording nobody collects has nobody to report its fault to.
  }
}

std::string SinkRecorder::start() {
  if (_engine) return "the recorder is already recording";
  std::string error;
  _engine = startRecorderEngine(error);
  if (!_engine)
    return error.empty() ? "the recorder could not start" : error;
  _startedAt = std::chrono::steady_clock::now();
  return {};
}

Wave SinkRecorder::stop() {
  if (!_engine) return Wave{kRate, kChannels, {}};
  // Moving the engine out first leaves the recorder idle, ready for another start(), even when
  // finish() throws.
  auto engine = std::move(_engine);
  return engine->finish();
}

bool SinkRecorder::recording() const { return _engine != nullptr; }

std::chrono::steady_clock::time_point SinkRecorder::startedAt() const { return _startedAt; }

}  // namespace va::test
