// Linux: a null sink of the process's own in the shared private server.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "SinkRecorder.h"
#include "SoundServer.h"

namespace va::test {

namespace {

// Runs a pactl command; its output, or nothing with `ok` false.
std::string pactl(const std::string& arguments, bool& ok) {
  std::string output;
  ok = false;
  FILE* pipe = popen(("pactl " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  std::array<char, 256> chunk;
  while (std::fgets(chunk.data(), int(chunk.size()), pipe)) output += chunk.data();
  ok = pclose(pipe) == 0;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// A null sink that lives as long as the process, with what tools/pulse-env
// gives the shared one: float samples, no rewinds (a rewind would tear the
// monitor's stream), and one idle 10 ms monitor stream so the sink never
// renders far ahead (see _pulse_keep_latency in tools/pulse-env).
class ProcessSink {
 public:
  std::string open() {
    // The random part keeps a sink left by a crashed process of the same pid
    // from blocking this one.
    name_ = "va_p" + std::to_string(getpid()) + "_" + std::to_string(std::random_device{}() % 100000);
    bool ok = false;
    const std::string module = pactl("load-module module-null-sink sink_name=" + name_ +
                                         " format=float32le rate=" + std::to_string(SinkRecorder::kRate) +
                                         " channels=" + std::to_string(SinkRecorder::kChannels) +
                                         " norewinds=1 sink_properties=device.description=" + name_,
                                     ok);
    if (!ok) return "cannot make a null sink in the sound server at " + soundServerAddress() + ": " + module;
    module_ = module;
    // Before any thread of ours runs: setenv races with getenv elsewhere.
    setenv("PULSE_SINK", name_.c_str(), 1);
    setenv("PULSE_SOURCE", (name_ + ".monitor").c_str(), 1);

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, SinkRecorder::kRate, SinkRecorder::kChannels};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(SinkRecorder::kRate / 100 * SinkRecorder::kChannels * sizeof(float));
    int code = 0;
    keeper_ = pa_simple_new(nullptr, "va-tests", PA_STREAM_RECORD, (name_ + ".monitor").c_str(), "latency keeper",
                            &spec, nullptr, &attr, &code);
    if (!keeper_) return std::string("cannot hold the process sink's latency short: ") + pa_strerror(code);
    thread_ = std::thread([this] {
      std::vector<char> discard(attr_bytes());
      int error = 0;
      while (!stop_ && pa_simple_read(keeper_, discard.data(), discard.size(), &error) >= 0) {
      }
    });
    // Drop the lead the sink rendered before the keeper asked for less.
    pactl("suspend-sink " + name_ + " 1", ok);
    if (ok) pactl("suspend-sink " + name_ + " 0", ok);
    if (!ok) return "cannot restart the process sink " + name_;
    return {};
  }

  ~ProcessSink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (keeper_) pa_simple_free(keeper_);
    bool ok = false;
    if (!module_.empty()) pactl("unload-module " + module_, ok);
  }

 private:
  static std::size_t attr_bytes() { return SinkRecorder::kRate / 100 * SinkRecorder::kChannels * sizeof(float); }

  std::string name_;
  std::string module_;
  pa_simple* keeper_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::string prepareSoundServer() {
  static std::once_flag once;
  static std::unique_ptr<ProcessSink> sink;
  static std::string error;
  std::call_once(once, [] {
    sink = std::make_unique<ProcessSink>();
    error = sink->open();
  });
  return error;
}

}  // namespace va::test
