// A file played the way a media player plays it: Wine's filter graph builds
// the graph from the file with RenderFile around the renderer of ours that
// the application put in first, and the tone is heard on the null sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "Wave.h"

namespace va::test {
namespace {

constexpr double kToneHz = 440.0;
constexpr double kToneSeconds = 1.5;
constexpr double kToneAmplitude = 0.5;

std::wstring fullPath(const char* name) {
  wchar_t path[MAX_PATH] = {};
  const std::wstring relative(name, name + std::char_traits<char>::length(name));
  GetFullPathNameW(relative.c_str(), MAX_PATH, path, nullptr);
  return path;
}

// Seconds of the signal in 10 ms blocks louder than -30 dB: how much of the
// tone the sink played.
double heardSeconds(const std::vector<float>& signal, unsigned rate) {
  const std::size_t block = rate / 100;
  std::size_t loud = 0;
  for (std::size_t first = 0; first + block <= signal.size(); first += block)
    if (rmsDb(std::span<const float>(signal.data() + first, block)) > -30.0) ++loud;
  return loud * 0.01;
}

TEST(WineRenderFile, PlaysAWaveFileThroughWinesGraphIntoTheSink) {
  VA_REQUIRE_SOUND_SERVER();
  const char* file = "renderfile_tone.wav";
  writeWav(file, makeTone(kToneHz, 44100, 2, static_cast<std::size_t>(44100 * kToneSeconds), kToneAmplitude),
           WaveEncoding::Pcm16);

  ASSERT_EQ(hr(S_OK), hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    RendererModule module;
    ASSERT_TRUE(module.loaded()) << "cannot load " << RendererModule::path();
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(hr(S_OK), hr(module.create(IID_IBaseFilter, renderer)));
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(hr(S_OK), hr(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            graph.putVoid())));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaControl, control)));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaEvent, events)));
    ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));

    // The graph tries the filters it holds before any it would add: the
    // parser's output ends on our pin, not on Wine's DirectSound renderer.
    ASSERT_EQ(hr(S_OK), hr(graph->RenderFile(fullPath(file).c_str(), nullptr)));
    ComPtr<IPin> pin, upstream;
    ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IPin, pin)));
    ASSERT_EQ(hr(S_OK), hr(pin->ConnectedTo(upstream.put())));

    SinkRecorder recorder;
    ASSERT_EQ("", recorder.start());
    // Wine's capture may take a few hundred ms to deliver its first frames.
    Sleep(500);
    ASSERT_EQ(hr(S_OK), hr(control->Run()));
    LONG code = 0;
    EXPECT_EQ(hr(S_OK), hr(events->WaitForCompletion(static_cast<LONG>(kToneSeconds * 1000) + 5000, &code)));
    EXPECT_EQ(EC_COMPLETE, code);
    Sleep(500);  // the server's own latency
    const Wave recorded = recorder.stop();
    EXPECT_EQ(hr(S_OK), hr(control->Stop()));
    upstream.reset();
    pin.reset();
    events.reset();
    control.reset();
    graph.reset();
    renderer.reset();

    const std::vector<float> left = recorded.channel(0);
    const double heard = heardSeconds(left, recorded.rate);
    const std::optional<std::size_t> onset = onsetIndex(left);
    ASSERT_TRUE(onset.has_value()) << "nothing was heard in " << recorded.seconds() << " s of recording";
    const std::size_t span = std::min<std::size_t>(left.size() - *onset, recorded.rate);
    const std::span<const float> second(left.data() + *onset, span);
    const double hz = toneFrequency(second, recorded.rate);
    const double level = rmsDb(second);
    std::printf("[ measured ] %.2f s heard of %.2f s, %.2f Hz at %.2f dB\n", heard, kToneSeconds, hz, level);
    EXPECT_NEAR(kToneHz, hz, 1.0);
    EXPECT_NEAR(-9.03, level, 1.0);
    EXPECT_GT(heard, kToneSeconds - 0.2);
    EXPECT_LT(heard, kToneSeconds + 0.2);
  }
  CoUninitialize();
  std::remove(file);
}

// A player seeks to the end while paused: Wine's graph flushes and the
// parser sends the end of the stream with no audio before it. The graph
// counts EC_COMPLETE from running renderers and drops those queued at each
// Run, so the renderer holds the end until Run and reports it then: the
// player hears of the end once it has resumed, and hears of it at all.
TEST(WineRenderFile, AnEndOfStreamWhilePausedIsReportedAfterRun) {
  VA_REQUIRE_SOUND_SERVER();
  const char* file = "renderfile_pause_end.wav";
  writeWav(file, makeTone(kToneHz, 44100, 2, 44100, kToneAmplitude), WaveEncoding::Pcm16);

  ASSERT_EQ(hr(S_OK), hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    RendererModule module;
    ASSERT_TRUE(module.loaded()) << "cannot load " << RendererModule::path();
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(hr(S_OK), hr(module.create(IID_IBaseFilter, renderer)));
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(hr(S_OK), hr(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            graph.putVoid())));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaControl, control)));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaEvent, events)));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaSeeking, seeking)));
    ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));
    ASSERT_EQ(hr(S_OK), hr(graph->RenderFile(fullPath(file).c_str(), nullptr)));

    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(hr(S_OK), hr(control->GetState(2000, &state)));
    LONGLONG duration = 0;
    ASSERT_EQ(hr(S_OK), hr(seeking->GetDuration(&duration)));
    LONGLONG end = duration;
    ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&end, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning)));
    // Whatever comes while paused: none of it may be the completion.
    LONG code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    int completions = 0;
    const DWORD pausedFrom = GetTickCount();
    while (GetTickCount() - pausedFrom < 800) {
      if (events->GetEvent(&code, &first, &second, 50) != S_OK) continue;
      if (code == EC_COMPLETE) ++completions;
      events->FreeEventParams(code, first, second);
    }
    EXPECT_EQ(0, completions) << "EC_COMPLETE while paused";

    const DWORD running = GetTickCount();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(hr(S_OK), hr(events->WaitForCompletion(3000, &code))) << "the graph never completed";
    EXPECT_EQ(EC_COMPLETE, code);
    std::printf("[ measured ] completed %lu ms after Run (the graph's own lead-in is 200 ms)\n",
                static_cast<unsigned long>(GetTickCount() - running));
    EXPECT_EQ(hr(S_OK), hr(control->Stop()));
    seeking.reset();
    events.reset();
    control.reset();
    graph.reset();
    renderer.reset();
  }
  CoUninitialize();
  std::remove(file);
}

}  // namespace
}  // namespace va::test
