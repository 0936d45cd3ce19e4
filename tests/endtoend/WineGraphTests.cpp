// Wine's filter graph manager as the renderer's client: the graph joins the
// renderer, chooses a clock and passes its state changes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "FakeSource.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "TestClock.h"
#include "TestSample.h"
#include "WaveTypes.h"
#include "VaAudioRender.h"
#include "LogParameter.h"

namespace {

// Loaded once and never unloaded while a graph may still hold a renderer.
RendererModule& module() {
  static RendererModule instance;
  return instance;
}

struct GraphEvent {
  LONG code;
  LONG_PTR parameter1;
  LONG_PTR parameter2;
};

class WineGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
    ASSERT_EQ(hr(S_OK), hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(hr(S_OK), hr(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            graph.putVoid())));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaControl, control)));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaEvent, events)));
    ASSERT_EQ(hr(S_OK), hr(graph.queryInterface(IID_IMediaFilter, graphFilter)));
  }
  void TearDown() override {
    if (control) control->Stop();
    graphFilter.reset();
    events.reset();
    control.reset();
    graph.reset();
    CoUninitialize();
  }

  static FILTER_STATE stateOf(IBaseFilter* filter) {
    FILTER_STATE s = static_cast<FILTER_STATE>(-1);
    EXPECT_EQ(hr(S_OK), hr(filter->GetState(0, &s)));
    return s;
  }

  static ComPtr<IUnknown> identity(IUnknown* object) {
    ComPtr<IUnknown> unknown;
    if (object) object->QueryInterface(IID_IUnknown, unknown.putVoid());
    return unknown;
  }

  // The events the graph hands to the application within the time-out.
  std::vector<GraphEvent> drainEvents(LONG timeoutMs) {
    std::vector<GraphEvent> got;
    GraphEvent e{};
    while (SUCCEEDED(events->GetEvent(&e.code, &e.parameter1, &e.parameter2, timeoutMs))) {
      got.push_back(e);
      events->FreeEventParams(e.code, e.parameter1, e.parameter2);
    }
    return got;
  }

  IPin* pinOf(IBaseFilter* filter) {
    ComPtr<IPin> pin;
    EXPECT_EQ(hr(S_OK), hr(filter->QueryInterface(IID_IPin, pin.putVoid())));
    return pin.get();  // the renderer is its own pin; the filter keeps it alive
  }

  WaveType type = pcm16Stereo44k();
  FakeSource source{type.get()};  // outlives the graph, which holds it
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaFilter> graphFilter;
};

TEST_F(WineGraphTest, JoinsOneRendererOfOursPerGraph) {
  ComPtr<IBaseFilter> renderer, second;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, renderer)));
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, second)));

  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));
  FILTER_INFO info{};
  ASSERT_EQ(hr(S_OK), hr(renderer->QueryFilterInfo(&info)));
  EXPECT_STREQ(L"Valo", info.achName);
  EXPECT_EQ(identity(graph.get()).get(), identity(info.pGraph).get()) << "AddFilter called JoinFilterGraph";
  if (info.pGraph) info.pGraph->Release();

  // The graph passes the second renderer's refusal on.
  EXPECT_EQ(hr(E_FAIL), hr(graph->AddFilter(second.get(), L"Valo 2")));

  ASSERT_EQ(hr(S_OK), hr(graph->RemoveFilter(renderer.get())));
  ASSERT_EQ(hr(S_OK), hr(renderer->QueryFilterInfo(&info)));
  EXPECT_EQ(nullptr, info.pGraph) << "RemoveFilter called JoinFilterGraph(null)";
  EXPECT_EQ(hr(S_OK), hr(graph->AddFilter(second.get(), L"Valo 2"))) << "the graph is free again";
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(second.get())));
}

TEST_F(WineGraphTest, CannotRunAnUnconnectedRendererThroughMediaControl) {
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, renderer)));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));

  // Wine's IMediaControl::Run pauses every filter first and gives up on the
  // renderer's VFW_E_NOT_CONNECTED.
  EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(control->Run()));
  EXPECT_EQ(State_Stopped, stateOf(renderer.get()));

  // The graph's own IMediaFilter::Run goes to Run directly; unconnected, the
  // renderer runs at once and completes. The graph tells the application of
  // the clock it chose (the renderer's) and, having counted one EC_COMPLETE
  // per renderer, of the completion (with its own parameters: 0 and 0).
  ASSERT_EQ(hr(S_OK), hr(graphFilter->Run(0)));
  EXPECT_EQ(State_Running, stateOf(renderer.get()));
  const std::vector<GraphEvent> got = drainEvents(500);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(EC_CLOCK_CHANGED, got[0].code);
  EXPECT_EQ(EC_COMPLETE, got[1].code);
  EXPECT_EQ(S_OK, got[1].parameter1);

  ASSERT_EQ(hr(S_OK), hr(control->Stop()));
  EXPECT_EQ(State_Stopped, stateOf(renderer.get()));
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(renderer.get())));
}

TEST_F(WineGraphTest, RunsAndStopsAConnectedRendererOnItsClock) {
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, renderer)));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(&source, L"source")));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));
  ASSERT_EQ(hr(S_OK), hr(graph->ConnectDirect(source.pin(), pinOf(renderer.get()), type.get())));

  ASSERT_EQ(hr(S_OK), hr(control->Run()));
  EXPECT_EQ(State_Running, stateOf(renderer.get()));

  // The renderer offers the graph's first clock; SetSyncSource hands it to
  // every filter, the renderer included, which accepts its own.
  ComPtr<IReferenceClock> graphClock;
  ASSERT_EQ(hr(S_OK), hr(graphFilter->GetSyncSource(graphClock.put())));
  EXPECT_EQ(identity(renderer.get()).get(), identity(graphClock.get()).get());
  EXPECT_EQ(identity(renderer.get()).get(), identity(source.clock()).get());

  ASSERT_EQ(hr(S_OK), hr(control->Pause()));
  EXPECT_EQ(State_Paused, stateOf(renderer.get()));
  ASSERT_EQ(hr(S_OK), hr(control->Stop()));
  EXPECT_EQ(State_Stopped, stateOf(renderer.get()));

  // Another clock may run the graph: the renderer takes it (and measures
  // its drift) while it plays on its own.
  ComPtr<IReferenceClock> systemClock;
  ASSERT_EQ(hr(S_OK), hr(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                          systemClock.putVoid())));
  const HRESULT foreign = graphFilter->SetSyncSource(systemClock.get());
  ComPtr<IReferenceClock> after;
  graphFilter->GetSyncSource(after.put());
  std::printf("graph SetSyncSource(system clock) = %s; graph clock afterwards: %s\n", hr(foreign).c_str(),
              !after ? "none" : identity(after.get()) == identity(renderer.get()) ? "the renderer's" : "another");
  EXPECT_EQ(hr(S_OK), hr(foreign));
  EXPECT_TRUE(after && identity(after.get()) == identity(systemClock.get())) << "the graph runs on the system clock";

  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(renderer.get())));
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(&source)));
}

TEST_F(WineGraphTest, StartsTheRendererAFifthOfASecondAhead) {
  // A renderer of the engine itself, for its log of the start time.
  const std::string logPath = "wine_graph_run.txt";
  HRESULT created = E_FAIL;
  CUnknown* object =
      va::test::withLogParameter(logPath, [&] { return VaAudioRender::CreateInstance(nullptr, &created); });
  ASSERT_EQ(hr(S_OK), hr(created));
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, renderer.putVoid())));
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IReferenceClock, clock)));

  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(&source, L"source")));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));
  ASSERT_EQ(hr(S_OK), hr(graph->ConnectDirect(source.pin(), pinOf(renderer.get()), type.get())));
  ASSERT_EQ(hr(S_OK), hr(control->Run()));
  REFERENCE_TIME now = 0;
  ASSERT_EQ(hr(S_OK), hr(clock->GetTime(&now)));
  ASSERT_EQ(hr(S_OK), hr(control->Stop()));
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(renderer.get())));
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(&source)));
  renderer.reset();
  clock.reset();

  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::remove(logPath.c_str());
  std::smatch run;
  const std::string log = text.str();
  ASSERT_TRUE(std::regex_search(log, run, std::regex("\nRun: (-?[0-9]+)\n"))) << log;
  const REFERENCE_TIME tStart = std::stoll(run[1]);
  std::printf("Run(%lld) with the renderer's clock at %lld just after: a lead of %lld units\n",
              static_cast<long long>(tStart), static_cast<long long>(now), static_cast<long long>(tStart - now));
  // The graph starts 200 ms after its clock's time at Run; the clock has
  // moved on a little by the time it is read here.
  EXPECT_LE(tStart - now, 2000000);
  EXPECT_GT(tStart - now, 1000000);
}

}  // namespace

TEST_F(WineGraphTest, ReportsItsStatisticsOnAnotherClockOfTheGraph) {
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, renderer)));
  ComPtr<IAMAudioRendererStats> stats;
  ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IAMAudioRendererStats, stats)));
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IMemInputPin, input)));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(&source, L"source")));
  ASSERT_EQ(hr(S_OK), hr(graph->AddFilter(renderer.get(), L"Valo")));
  ASSERT_EQ(hr(S_OK), hr(graph->ConnectDirect(source.pin(), pinOf(renderer.get()), type.get())));
  // 0.2 % fast. The graph keeps its clock until the fixture releases the
  // graph (the renderer refuses a null clock, so the graph cannot be made
  // to drop it), so the clock must outlive this test's stack.
  static va::test::FastClock fast(2000.0);
  ASSERT_EQ(hr(S_OK), hr(graphFilter->SetSyncSource(&fast)));
  ASSERT_EQ(hr(S_OK), hr(control->Run()));

  auto stat = [&](DWORD param) {
    DWORD value = 0xDEADBEEF, second = 0;
    EXPECT_EQ(hr(S_OK), hr(stats->GetStatParam(param, &value, &second))) << "parameter " << param;
    return value;
  };
  // Three seconds of 40 ms samples, the first a discontinuity, delivered as
  // fast as the ring takes them.
  constexpr REFERENCE_TIME kSample = 400000;
  std::thread streaming([&] {
    for (REFERENCE_TIME t = 0; t < 30000000; t += kSample) {
      auto sample = va::test::TestSample::make(std::vector<BYTE>(7056, 1), va::test::TestSample::Times{t, t + kSample},
                                               t == 0);
      if (input->Receive(sample.get()) != S_OK) return;
    }
  });
  Sleep(500);
  const DWORD fullness = stat(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS);
  int steps = 0;
  const double perSecond =
      va::test::driftPerSecond([&] { return LONG(stat(AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR)); }, 2.0, steps);
  std::printf("Wine's graph on a clock 0.2 %% fast: SLAVE_ACCUMERROR grows %.2f ms/s (%d steps of the renderer's "
              "clock left out); ring %lu %% full\n",
              perSecond, steps, fullness + 0ul);
  EXPECT_NEAR(perSecond, 2.0, 1.0);
  EXPECT_GT(fullness, 0u) << "audio is queued while it plays";
  EXPECT_EQ(40u, stat(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR));
  EXPECT_EQ(1u, stat(AM_AUDREND_STAT_PARAM_DISCONTINUITIES));
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_BREAK_COUNT)) << "the upstream kept ahead";
  ASSERT_EQ(hr(S_OK), hr(control->Stop()));
  streaming.join();
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(renderer.get())));
  EXPECT_EQ(hr(S_OK), hr(graph->RemoveFilter(&source)));
}
