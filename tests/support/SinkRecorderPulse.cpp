// Linux: a libpulse record stream on the sink's monitor, read by a thread in
// 10 ms fragments.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RecorderEngine.h"

namespace va::test {

namespace {

constexpr unsigned kFragmentFrames = SinkRecorder::kRate / 100;

// Owns the stream and the thread that reads it. Samples and error text belong to the thread until
// it is joined, so they need no lock.
class PulseEngine final : public SinkRecorder::Engine {
 public:
  explicit PulseEngine(pa_simple* stream) : _stream(stream), _thread([this] { run(); }) {}

  ~PulseEngine() override {
    if (_thread.joinable()) {
      _stop = true;
      _thread.join();
    }
    // Freed only after the join, because run() may still be inside a read on this stream.
    if (_stream) pa_simple_free(_stream);
  }

  Wave finish() override {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    // A failed read loses the whole recording: the samples gathered before it are not returned.
    if (!_error.empty()) throw std::runtime_error(_error);
    return Wave{SinkRecorder::kRate, SinkRecorder::kChannels, std::move(_samples)};
  }

 private:
  void run() {
    std::vector<float> fragment(kFragmentFrames * SinkRecorder::kChannels);
    // The flag is looked at only between reads, so a stop waits for the read in progress and still
    // keeps its fragment.
    while (!_stop) {
      int error = 0;
      if (pa_simple_read(_stream, fragment.data(), fragment.size() * sizeof(float), &error) < 0) {
        _error = std::string("recording from the sound server broke off: ") + pa_strerror(error);
        return;
      }
      _samples.insert(_samples.end(), fragment.begin(), fragment.end());
    }
  }

  pa_simple* _stream;
  std::atomic<bool> _stop{false};
  // Written by the thread only, read after it is joined.
  std::vector<float> _samples;
  std::string _error;
  // Declared last because members initialise in declaration order and run() uses the others as
  // soon as the thread starts.
  std::thread _thread;
};

}  // namespace

std::unique_ptr<SinkRecorder::Engine> startRecorderEngine(std::string& error) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, SinkRecorder::kRate, SinkRecorder::kChannels};
  pa_buffer_attr attr{};
  // The value -1 leaves the maximum buffer length to the server.
  attr.maxlength = std::uint32_t(-1);
  // 480 frames * 2 channels * 4 bytes = 3840 bytes, the same amount run() asks for in each read.
  attr.fragsize = std::uint32_t(kFragmentFrames * SinkRecorder::kChannels * sizeof(float));
  const std::string source = monitorSourceName();
  int code = 0;
  // The server comes from PULSE_SERVER (tools/pulse-env), never a default one.
  pa_simple* stream = pa_simple_new(nullptr, "va-tests", PA_STREAM_RECORD, source.c_str(), "sink monitor", &spec,
                                    nullptr, &attr, &code);
  if (!stream) {
    error = "cannot record " + source + " from the sound server: " + pa_strerror(code);
    return nullptr;
  }
  // From here the engine owns the stream and frees it in its destructor.
  return std::make_unique<PulseEngine>(stream);
}

}  // namespace va::test
