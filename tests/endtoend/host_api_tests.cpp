// The host's graph with the renderer module and the wave source, on the
// virtual device: the module on the host's own platform layer, a seek while
// playing, pause and resume, and a failure of the sound device reaching the
// graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "EndToEnd.h"
#include "FilterGraph.h"
#include "ModuleLoader.h"
#include "WaveSourceFilter.h"
#include "va_sound_device.h"
#include "va_virtual_sound.h"

using namespace va::test;
using va::host::FilterGraph;
namespace vs = va::platform::virtual_sound;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kAlign = 4;

// Everything played, from the first sound on (as playedExactly takes it).
std::vector<BYTE> playedBytes() {
  std::vector<BYTE> bytes;
  for (const auto& run : vs::recording()) bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
  const auto sound = std::find_if(bytes.begin(), bytes.end(), [](BYTE b) { return b != 0; });
  bytes.erase(bytes.begin(), bytes.begin() + (sound - bytes.begin()) / kAlign * kAlign);
  return bytes;
}

class HostGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    va::platform::SoundDeviceChoice choice;
    choice.device = "virtual";
    ASSERT_TRUE(va::platform::selectSoundDevice(choice));
    vs::setFaults({});
    vs::clearRecording();
    ASSERT_TRUE(module.loaded()) << RendererModule::path();
  }
  void TearDown() override {
    if (graph) graph->shutdown();
    graph.reset();
    renderer.reset();
    source.reset();
    vs::setFaults({});
    va::platform::selectSoundDevice({});
  }

  void build(const TestWave& wave) {
    path = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/in.wav";
    saveWave(path, wave);
    ASSERT_TRUE(va::host::WaveSourceFilter::create(path, source));
    ASSERT_EQ(module.create(IID_IBaseFilter, renderer), S_OK);
    graph = FilterGraph::create();
    ASSERT_EQ(graph->AddFilter(renderer.get(), L"VaAudioRender"), S_OK);
    ASSERT_EQ(graph->AddFilter(source.get(), L"source"), S_OK);
    ComPtr<IPin> out, in;
    ASSERT_EQ(source->FindPin(L"Output", out.put()), S_OK);
    ASSERT_EQ(renderer->FindPin(L"renderInputPin", in.put()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
  }

  // The next event with this code, at most timeoutMs away.
  std::optional<va::host::GraphEvent> waitFor(LONG code, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      auto event = graph->nextEvent(std::chrono::milliseconds(20));
      if (event && event->code == code) return event;
    }
    return std::nullopt;
  }

  RendererModule module;
  std::string path;
  ComPtr<IBaseFilter> source, renderer;
  ComPtr<FilterGraph> graph;
};

}  // namespace

// The module that a host loads exports its entry points only and carries no
// platform layer of its own: its DirectSound is the host's, so it plays on
// the device the host picked, into the recording the host reads.
TEST_F(HostGraph, ModuleWithOnlyItsEntryPointsPlaysOnTheHostsDevice) {
  HMODULE owner = nullptr;
  const auto platformEntry = reinterpret_cast<LPCSTR>(&DirectSoundCreate8);
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 platformEntry, &owner));
  EXPECT_NE(owner, module.handle()) << "the host's DirectSoundCreate8 lies in the renderer module";
  if (const FARPROC found = GetProcAddress(module.handle(), "DirectSoundCreate8")) {
    HMODULE foundIn = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(found), &foundIn));
    EXPECT_EQ(foundIn, owner) << "the module brings a DirectSoundCreate8 of its own";
  }

  const TestWave wave = makeTestWave(SampleFormat::Pcm16, kRate, 2, kRate / 2);
  build(wave);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(waitFor(EC_COMPLETE, 5000));
  EXPECT_TRUE(playedExactly(playedBytes(), wave.audio));
}

TEST_F(HostGraph, SeekWhilePlayingPlaysFromTheNewPosition) {
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, kRate, 2, 3 * kRate);
  build(wave);
  ASSERT_EQ(graph->run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(graph->seek(10000000), S_OK);
  ASSERT_TRUE(waitFor(EC_COMPLETE, 5000));
  // What was heard: the file from its start up to the seek, then the file
  // from 1.0 s to its end, then silence.
  const std::vector<BYTE> heard = playedBytes();
  const std::vector<BYTE> tail(wave.audio.begin() + kRate * kAlign, wave.audio.end());
  const std::size_t sounding = soundingFrames(heard, kAlign) * kAlign;
  ASSERT_GE(sounding, tail.size() + kRate * kAlign);
  const std::size_t seekAt = sounding - tail.size();
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + std::ptrdiff_t(seekAt), wave.audio.begin()))
      << "before the seek";
  // Slept 1.5 s less the preroll; a loaded machine sleeps longer.
  EXPECT_NEAR(double(seekAt) / (kRate * kAlign), 1.6, 0.5);
  EXPECT_TRUE(playedExactly(std::vector<BYTE>(heard.begin() + std::ptrdiff_t(seekAt), heard.end()), tail));
  EXPECT_EQ(graph->position(), graph->duration());
}

TEST_F(HostGraph, PauseAndResumeLoseAndRepeatNothing) {
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, kRate, 2, 2 * kRate);
  build(wave);
  ASSERT_EQ(graph->run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_EQ(graph->pause(), S_OK);
  const REFERENCE_TIME pausedAt = graph->position();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(graph->position(), pausedAt);
  EXPECT_NEAR(double(pausedAt) / 1e7, 0.7, 0.4);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(waitFor(EC_COMPLETE, 5000));
  ASSERT_GE(vs::recording().size(), 2u);
  const std::vector<BYTE> heard = playedBytes();
  EXPECT_TRUE(playedExactly(heard, wave.audio));
}

TEST_F(HostGraph, SoundBufferFailureReachesTheGraphAsErrorAbort) {
  build(makeTestWave(SampleFormat::Pcm16, kRate, 2, kRate / 2));
  vs::Faults faults;
  faults.createSoundBuffer = DSERR_OUTOFMEMORY;
  vs::setFaults(faults);
  graph->run();
  const auto event = waitFor(EC_ERRORABORT, 3000);
  ASSERT_TRUE(event);
  EXPECT_EQ(HRESULT(event->parameter1), DSERR_OUTOFMEMORY);
}

TEST_F(HostGraph, RateChangeWhilePlayingPlaysOutWhatWasQueuedThenTheNewRate) {
  const TestWave wave = makeToneWave(1000.0, kRate, 2, 3 * kRate);
  build(wave);
  ASSERT_EQ(graph->run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double changedAt = double(graph->position()) / 1e7;
  ASSERT_EQ(graph->setRate(1.5), S_OK);
  EXPECT_EQ(graph->rate(), 1.5);
  ASSERT_TRUE(waitFor(EC_COMPLETE, 6000));
  const std::vector<BYTE> heard = playedBytes();
  const double seconds = double(soundingFrames(heard, kAlign)) / kRate;
  // Sound lasts `from` at 1.0 and the rest at 1.5: where the new rate began.
  const double from = 3.0 * seconds - 6.0;
  std::printf("rate 1.0 to 1.5 heard at %.3f s: %.4f s of sound, so the new rate began at %.3f s\n", changedAt,
              seconds, from);
  // What the renderer held at the old rate (its ring of 200 ms and the
  // sample it was taking) played out first; nothing was flushed away.
  EXPECT_GT(from, changedAt + 0.05);
  EXPECT_LT(from, changedAt + 0.4);
  EXPECT_EQ(graph->position(), graph->duration());
}
