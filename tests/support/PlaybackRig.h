// A renderer made, joined to a recording test graph and connected to the test
// upstream, on the target's sound device for playback tests: the virtual
// device on Linux, Wine's DirectSound into the private null sink on Windows.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ComPtr.h"
#include "TestUpstream.h"
#include "platform.h"
#include "va_sound_device.h"

namespace va::test {

// True on Linux, where the playback tests use the virtual device.
bool virtualDeviceAvailable();

class PlaybackRig {
 public:
  explicit PlaybackRig(const va::platform::VirtualSoundOptions& options = {});
  ~PlaybackRig();
  PlaybackRig(const PlaybackRig&) = delete;
  PlaybackRig& operator=(const PlaybackRig&) = delete;

  // Makes the renderer, joins the graph and connects; an empty string on
  // success, else what failed.
  std::string start(const WaveType& type = pcmType());

  // The renderer's clock time (GetTime).
  REFERENCE_TIME now();
  // Run with tStart `lead` after the current clock time; returns tStart.
  REFERENCE_TIME runIn(REFERENCE_TIME lead);
  // The sound device the renderer plays on, as PlayedAudio::forDevice names it.
  std::string device() const { return _virtual ? "virtual" : "default"; }

  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IReferenceClock> clock;
  TestGraph graph;
  TestOutputPin upstream;
  WaveType type;

 private:
  bool _virtual = false;
};

// Samples of `sampleBytes` each (the last may be shorter) cut from `data`,
// time-stamped from `startTime` by their byte offset when `timed`.
std::vector<ComPtr<IMediaSample>> cutSamples(const std::vector<BYTE>& data, std::size_t sampleBytes,
                                             DWORD bytesPerSec, bool timed = true, REFERENCE_TIME startTime = 0);

// A streaming thread of the test's own. Each step runs on it in order; the
// results are kept. finish() waits at most timeoutMs.
class StreamingThread {
 public:
  using Step = std::function<HRESULT()>;
  explicit StreamingThread(std::vector<Step> steps);
  ~StreamingThread();
  // False when the thread has not finished in time (the caller should then
  // unblock the renderer, e.g. by Stop, and call finish again).
  bool finish(DWORD timeoutMs);
  const std::vector<HRESULT>& results() const { return _results; }
  // Number of steps completed so far.
  std::size_t completed() const { return _completed.load(); }

 private:
  std::vector<HRESULT> _results;
  std::atomic<std::size_t> _completed{0};
  std::promise<void> _done;
  std::future<void> _finished;
  std::thread _thread;
};

// Steps that deliver each sample and then, optionally, the end of stream.
std::vector<StreamingThread::Step> deliverySteps(TestOutputPin& upstream,
                                                 const std::vector<ComPtr<IMediaSample>>& samples,
                                                 bool endOfStream);

}  // namespace va::test
