/*
 * Sets up a renderer for playback and feeds it from a thread of the test's own. The rig's
 * constructor selects the sound device before start() makes the renderer, joins it to the graph
 * and connects it. The samples that cutSamples makes become closures in deliverySteps, which
 * StreamingThread runs in order, keeping each result.
 */
#include "PlaybackRig.h"

#include <chrono>

#include "SoundServer.h"
#include "VaAudioRender.h"

namespace va::test {

bool virtualDeviceAvailable() { return va::platform::hasSoundDevice("virtual"); }

PlaybackRig::PlaybackRig(const va::platform::VirtualSoundOptions& options) {
  va::platform::SoundDeviceChoice choice;
  _virtual = virtualDeviceAvailable();
  if (_virtual) {
    choice.device = "virtual";
    choice.virtualOptions = options;
  }
  va::platform::selectSoundDevice(choice);
}

PlaybackRig::~PlaybackRig() {
  if (filter) {
    // Streaming ends before the pins part, and the renderer leaves the graph last, while it is
    // still alive.
    filter->Stop();
    upstream.disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
  }
  // These are references to the renderer's own objects; held any longer, they would make the count
  // below nonzero.
  clock.reset();
  pin.reset();
  // detach() gives up ownership, so the ComPtr does not release a second time after this final
  // Release.
  if (filter) EXPECT_EQ(0u, filter.detach()->Release()) << "the renderer leaked a reference";
}

std::string PlaybackRig::start(const WaveType& pcm) {
  if (!_virtual && !soundServerConfigured()) return "no private sound server";
  type = pcm;
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
  if (!object) return "CreateInstance failed: " + std::to_string(result);
  // The reference taken here is the one the destructor gives back last.
  if (FAILED(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid()))) return "no IBaseFilter";
  if (FAILED(filter.queryInterface(IID_IPin, pin))) return "no IPin";
  if (FAILED(filter.queryInterface(IID_IReferenceClock, clock))) return "no IReferenceClock";
  if (FAILED(filter->JoinFilterGraph(&graph, L"renderer"))) return "JoinFilterGraph failed";
  if (HRESULT hr = upstream.connectTo(pin.get(), type.get()); FAILED(hr))
    return "connection failed: " + std::to_string(hr);
  return {};
}

REFERENCE_TIME PlaybackRig::now() {
  REFERENCE_TIME t = 0;
  clock->GetTime(&t);
  return t;
}

REFERENCE_TIME PlaybackRig::runIn(REFERENCE_TIME lead) {
  const REFERENCE_TIME tStart = now() + lead;
  EXPECT_EQ(S_OK, filter->Run(tStart));
  return tStart;
}

std::vector<ComPtr<IMediaSample>> cutSamples(const std::vector<BYTE>& data, std::size_t sampleBytes,
                                             DWORD bytesPerSec, bool timed, REFERENCE_TIME startTime) {
  std::vector<ComPtr<IMediaSample>> samples;
  for (std::size_t offset = 0; offset < data.size(); offset += sampleBytes) {
    // The last sample takes what is left: 10 bytes cut by 4 end at 4, 8 and 10. sampleBytes must
    // be above zero, or the loop would not advance.
    const std::size_t end = std::min(data.size(), offset + sampleBytes);
    std::optional<TestSample::Times> times;
    // Both times come from absolute byte offsets, so a sample ends exactly where the next starts
    // and rounding does not add up.
    if (timed) times = TestSample::Times{startTime + bytesToTime(offset, bytesPerSec), startTime + bytesToTime(end, bytesPerSec)};
    samples.push_back(TestSample::make(std::vector<BYTE>(data.begin() + offset, data.begin() + end), times));
  }
  return samples;
}

StreamingThread::StreamingThread(std::vector<Step> steps) : _finished(_done.get_future()) {
  // Sized before the thread starts, so the vector does not move under it; a step that has not run
  // reads as E_FAIL.
  _results.resize(steps.size(), E_FAIL);
  _thread = std::thread([this, steps = std::move(steps)] {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      _results[i] = steps[i]();
      // Counted after the result is stored, so the first completed() results can be read while
      // later steps run.
      ++_completed;
    }
    _done.set_value();
  });
}

StreamingThread::~StreamingThread() {
  // This join has no time limit: a step that is still blocked blocks the destructor too.
  if (_thread.joinable()) _thread.join();
}

bool StreamingThread::finish(DWORD timeoutMs) {
  if (_finished.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return false;
  if (_thread.joinable()) _thread.join();
  return true;
}

std::vector<StreamingThread::Step> deliverySteps(TestOutputPin& upstream,
                                                 const std::vector<ComPtr<IMediaSample>>& samples,
                                                 bool endOfStream) {
  std::vector<StreamingThread::Step> steps;
  // The sample is captured by value and keeps its reference; upstream is captured by reference and
  // must outlive the steps.
  for (const auto& sample : samples) steps.push_back([&upstream, sample] { return upstream.deliver(sample); });
  if (endOfStream) steps.push_back([&upstream] { return upstream.endOfStream(); });
  return steps;
}

}  // namespace va::test
