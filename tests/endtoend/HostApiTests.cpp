// The host's graph with the renderer module and the wave source, on the
// virtual device: the module on the host's own platform layer, a seek while
// playing, pause and resume, rate changes while playing (a click train
// against where its time stamps put each click), and a failure of the sound
// device reaching the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "EndToEnd.h"
#include "FadedAudio.h"
#include "FilterGraph.h"
#include "ModuleLoader.h"
#include "StreamPosition.h"
#include "TransportAnalysis.h"
#include "WaveBytes.h"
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

// 16-bit stereo bytes as a wave.
Wave asWave(const std::vector<BYTE>& bytes) {
  Wave wave{kRate, 2, {}};
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    wave.samples.push_back(float(std::int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8))) / 32768.0f);
  return wave;
}

// Single-sample clicks every `spacing` frames from spacing / 2 on, over
// silence.
TestWave clickTrain(std::size_t frames, std::size_t spacing) {
  TestWave wave;
  wave.rate = kRate;
  wave.channels = 2;
  wave.blockAlign = kAlign;
  wave.format = waveFormatEx(WAVE_FORMAT_PCM, 2, kRate, 16);
  wave.audio.assign(frames * kAlign, 0);
  for (std::size_t f = spacing / 2; f < frames; f += spacing)
    for (std::size_t b = 0; b < kAlign; b += 2) {
      wave.audio[f * kAlign + b] = 0x00;
      wave.audio[f * kAlign + b + 1] = 0x60;  // 0.75 of full scale
    }
  return wave;
}

// Each run of the device that carried sound (a new ring plays a moment of
// silence when it is set up), whole: a run starts with its audio's fade-in.
std::vector<std::vector<BYTE>> soundingRuns() {
  std::vector<std::vector<BYTE>> runs;
  for (const auto& run : vs::recording())
    if (std::any_of(run.bytes.begin(), run.bytes.end(), [](BYTE b) { return b != 0; })) runs.push_back(run.bytes);
  return runs;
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
  EXPECT_TRUE(playedExactly(playedBytes(), wave.audio, wave.format));
}

TEST_F(HostGraph, SeekWhilePlayingPlaysFromTheNewPosition) {
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, kRate, 2, 3 * kRate);
  build(wave);
  ASSERT_EQ(graph->run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(graph->seek(10000000), S_OK);
  ASSERT_TRUE(waitFor(EC_COMPLETE, 5000));
  // What was heard: the file from its start up to the seek, faded out there,
  // then the file from 1.0 s to its end, faded in, then silence.
  const std::vector<std::vector<BYTE>> runs = soundingRuns();
  ASSERT_EQ(runs.size(), 2u);
  const auto fadedAt = fadeOutStart(runs[0], wave.audio, 0, wave.format);
  ASSERT_TRUE(fadedAt) << "the audio before the seek is not the file up to a fade-out";
  // Slept 1.5 s less the preroll; a loaded machine sleeps longer.
  EXPECT_NEAR(double(*fadedAt) / kRate, 1.6, 0.5);
  const std::vector<BYTE> tail(wave.audio.begin() + kRate * kAlign, wave.audio.end());
  EXPECT_TRUE(playedExactly(runs[1], tail, wave.format));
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
  // The pause faded out; the audio went on, faded in, from where the fade
  // began, to the end.
  const std::vector<std::vector<BYTE>> runs = soundingRuns();
  ASSERT_EQ(runs.size(), 2u);
  const auto fadedAt = fadeOutStart(runs[0], wave.audio, 0, wave.format);
  ASSERT_TRUE(fadedAt) << "the audio before the pause is not the file up to a fade-out";
  const std::vector<BYTE> rest(wave.audio.begin() + std::ptrdiff_t(*fadedAt * kAlign), wave.audio.end());
  EXPECT_TRUE(playedExactly(runs[1], rest, wave.format));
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

TEST_F(HostGraph, ClickTrainThroughRateChangesAgainstWhereItsTimeStampsPutIt) {
  // The rates change every 1.5 s while playing; where each click belongs is
  // the stream time at which the source's rate pieces put its position, and
  // the virtual device plays stream time without gaps.
  constexpr std::size_t spacing = kRate / 10;
  const TestWave wave = clickTrain(8 * kRate, spacing);
  build(wave);
  ASSERT_EQ(graph->setRate(0.5), S_OK);
  ASSERT_EQ(graph->run(), S_OK);
  for (const double rate : {0.8, 1.25, 2.0, 1.0}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(graph->setRate(rate), S_OK);
  }
  ASSERT_TRUE(waitFor(EC_COMPLETE, 10000));
  ComPtr<IPin> out;
  ASSERT_EQ(source->FindPin(L"Output", out.put()), S_OK);
  ComPtr<va::host::IStreamPosition> pieces;
  ASSERT_EQ(out.queryInterface(va::host::IID_IStreamPosition, pieces), S_OK);
  // The stream time of a position: the first at which the pieces reach it.
  auto streamTimeOf = [&](REFERENCE_TIME position) {
    REFERENCE_TIME low = 0, high = 400000000;
    while (low < high) {
      const REFERENCE_TIME mid = (low + high) / 2;
      LONGLONG at = 0;
      pieces->PositionAt(mid, &at);
      if (at < position) low = mid + 1; else high = mid;
    }
    return low;
  };
  std::vector<double> expected;
  for (std::size_t f = spacing / 2; f < wave.frames(); f += spacing)
    expected.push_back(double(streamTimeOf(REFERENCE_TIME(f) * 10000000 / kRate)) * kRate / 1e7);

  // The stretcher holds up to 65 ms of input, 130 ms of stream time at 0.5.
  constexpr REFERENCE_TIME kStretcherHold = 2500000;
  // Where the first rate change took effect: the first stream time at which
  // the position no longer moves at half speed.
  REFERENCE_TIME firstChange = 0;
  for (; firstChange < 50000000; firstChange += 10000) {
    LONGLONG a = 0, b = 0;
    pieces->PositionAt(firstChange, &a);
    pieces->PositionAt(firstChange + 10000, &b);
    if (b - a != 5000) break;
  }

  const Wave played = asWave(playedBytes());
  const std::vector<std::size_t> arrivals = clickArrivals(played);
  ASSERT_FALSE(arrivals.empty());
  // playedBytes() starts at the first sound: the first click.
  const double offset = double(arrivals.front()) - expected.front();
  for (double& e : expected) e += offset;
  // Each click's error against the nearest arrival, summed up per rate.
  std::printf("click train at 0.5 > 0.8 > 1.25 > 2.0 > 1.0 (%zu clicks, %zu heard); error of each click (ms):",
              expected.size(), arrivals.size());
  double worstBeforeChange = 0.0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto nearest = std::min_element(arrivals.begin(), arrivals.end(), [&](std::size_t a, std::size_t b) {
      return std::fabs(double(a) - expected[i]) < std::fabs(double(b) - expected[i]);
    });
    const double errorMs = 1000.0 * (double(*nearest) - expected[i]) / kRate;
    std::printf("%s%.1f", i % 20 ? " " : "\n  ", errorMs);
    if (expected[i] - offset < double(firstChange - kStretcherHold) * kRate / 1e7)
      worstBeforeChange = std::max(worstBeforeChange, std::fabs(errorMs));
  }
  std::printf("\n");
  const ArrivalMatch match = matchArrivals(arrivals, expected, 2.0 * kRate / 1000);
  std::printf("within 2 ms: %zu matched, %zu missing, %zu extra; before the first change (%.3f s) worst %.2f ms\n",
              match.matched, match.missing.size(), match.extra, double(firstChange) / 1e7, worstBeforeChange);
  // The stretcher takes each rate while it runs and drops nothing: every
  // click is heard once, within 2 ms of where its stamp puts it.
  EXPECT_GT(firstChange, 10000000);
  EXPECT_LT(worstBeforeChange, 2.0);
  EXPECT_TRUE(match.missing.empty()) << match.missing.size() << " clicks missing";
  EXPECT_EQ(match.extra, 0u);
}
