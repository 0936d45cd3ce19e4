// The graph's calls while a delivery blocks in Receive: they must neither
// deadlock against it nor wait for it, and the calls that end its wait end
// it at once, whatever the byte rate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform.h"

#include "ComPtr.h"
#include "StubPin.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "TestUpstream.h"
#include "WaveTypes.h"
#include "Guids.h"

namespace {

// Stands for a Receive that has not returned yet.
constexpr HRESULT kNotReturned = 0x7FFFFFFF;

RendererModule& module() {
  static RendererModule instance;
  return instance;
}

// Runs call on a thread of its own; a call still blocked after the time-out
// would leave the renderer deadlocked, so the program ends there instead of
// hanging until the test runner's time-out.
HRESULT promptly(const char* what, std::function<HRESULT()> call) {
  auto result = std::async(std::launch::async, std::move(call));
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    std::fprintf(stderr, "%s is still blocked after 5 s: deadlocked against the delivery\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return result.get();
}

TEST(RendererDelivery, GraphCallsDoNotWaitForAReceiveBlockedWhilePaused) {
  ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, filter)));
  ComPtr<IPin> pin;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  ComPtr<IRenderWhenPaused> rwp;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IRenderWhenPaused, rwp)));

  va::test::TestGraph graph;
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  va::test::TestOutputPin upstream;
  WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(upstream.connectTo(pin.get(), type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));

  // 100 ms samples into a ring of 200 ms that does not play while paused:
  // the third waits for room, holding the streaming side's lock.
  constexpr LONG kBytes = 17640;
  std::atomic<int> delivered{0};
  std::atomic<HRESULT> blockedResult{kNotReturned};
  std::thread streaming([&] {
    for (int i = 0; i < 3; ++i) {
      va::test::TestSample::Times times{i * 1000000LL, (i + 1) * 1000000LL};
      const HRESULT result = upstream.deliver(va::test::TestSample::make(std::vector<BYTE>(kBytes), times));
      if (i < 2) ++delivered;
      else blockedResult = result;
    }
  });
  while (delivered < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(hr(kNotReturned), hr(blockedResult.load())) << "the third sample should wait for room";

  EXPECT_EQ(hr(S_OK), hr(promptly("JoinFilterGraph(null)", [&] { return filter->JoinFilterGraph(nullptr, nullptr); })));
  va::test::TestGraph next;
  EXPECT_EQ(hr(S_OK), hr(promptly("JoinFilterGraph", [&] { return filter->JoinFilterGraph(&next, L"next"); })));
  EXPECT_EQ(hr(VFW_E_WRONG_STATE), hr(promptly("put_RenderWhenPaused", [&] { return rwp->put_RenderWhenPaused(TRUE); })));
  EXPECT_EQ(hr(VFW_E_NOT_STOPPED), hr(promptly("Disconnect", [&] { return pin->Disconnect(); })));
  EXPECT_EQ(hr(VFW_E_NOT_STOPPED),
            hr(promptly("ReceiveConnection", [&] { return pin->ReceiveConnection(&upstream, type.get()); })));
  EXPECT_EQ(hr(S_OK), hr(promptly("Pause", [&] { return filter->Pause(); })));
  EXPECT_EQ(hr(kNotReturned), hr(blockedResult.load())) << "still waiting for room";

  // Stop releases the ring and with it the waiting delivery.
  EXPECT_EQ(hr(S_OK), hr(promptly("Stop", [&] { return filter->Stop(); })));
  streaming.join();
  EXPECT_NE(hr(kNotReturned), hr(blockedResult.load()));

  EXPECT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
  upstream.disconnect();
  EXPECT_EQ(hr(S_FALSE), hr(pin->Disconnect())) << "the upstream has disconnected already";
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A call that ends a delivery's wait for room, and the graph's call after it,
// which needs the streaming side's lock the delivery holds.
struct WaitEndCase {
  const char* name;
  std::function<HRESULT(IBaseFilter*, IPin*)> end;
  std::function<HRESULT(IBaseFilter*, IPin*)> next;
  HRESULT delivery;  // what the ended Receive returns
};
void PrintTo(const WaitEndCase& c, std::ostream* out) { *out << c.name; }

class RendererSlowDelivery : public ::testing::TestWithParam<WaitEndCase> {};

// 8-bit mono at 8 kHz is 8000 bytes a second: five seconds of it make a
// sample of 40 000 bytes and a ring of twice that, so the third sample waits
// for most of five seconds of room while the ring plays. The call that ends
// the wait must end it at once, not when the room would have come.
TEST_P(RendererSlowDelivery, TheCallsThatEndAWaitForRoomReturnAtOnce) {
  ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, filter)));
  ComPtr<IPin> pin;
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IReferenceClock, clock)));
  va::test::TestGraph graph;
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  va::test::TestOutputPin upstream;
  WaveType type = waveType(WAVE_FORMAT_PCM, 1, 8000, 8);
  ASSERT_EQ(hr(S_OK), hr(upstream.connectTo(pin.get(), type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  ASSERT_EQ(hr(S_OK), hr(filter->Run(now + 200000)));

  constexpr LONG kBytes = 40000;
  constexpr REFERENCE_TIME kDuration = 50000000;
  std::atomic<int> delivered{0};
  std::atomic<HRESULT> waitingResult{kNotReturned};
  std::promise<void> returned;
  std::thread streaming([&] {
    for (int i = 0; i < 3; ++i) {
      va::test::TestSample::Times times{i * kDuration, (i + 1) * kDuration};
      const HRESULT result = upstream.deliver(va::test::TestSample::make(std::vector<BYTE>(kBytes, 0x80), times));
      if (i < 2) {
        ++delivered;
      } else {
        waitingResult = result;
        returned.set_value();
      }
    }
  });
  while (delivered < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(hr(kNotReturned), hr(waitingResult.load())) << "the third sample should wait for room";

  const WaitEndCase& c = GetParam();
  const auto ending = std::chrono::steady_clock::now();
  EXPECT_EQ(hr(S_OK), hr(promptly(c.name, [&] { return c.end(filter.get(), pin.get()); })));
  const double endMs = msSince(ending);
  const auto following = std::chrono::steady_clock::now();
  EXPECT_EQ(hr(S_OK), hr(promptly(c.name, [&] { return c.next(filter.get(), pin.get()); })));
  const double nextMs = msSince(following);
  const bool ended = returned.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const double deliveryMs = msSince(ending);
  std::printf("[ measured ] %s: %.0f ms, the call after it %.0f ms, the waiting Receive returned after %.0f ms\n",
              c.name, endMs, nextMs, deliveryMs);
  // Tolerance for a loaded machine; the room would have taken over 4 s.
  EXPECT_LT(endMs, 1000.0);
  EXPECT_LT(nextMs, 1000.0) << "the call waited for the delivery";
  EXPECT_LT(deliveryMs, 1000.0) << "the delivery went on waiting";
  ASSERT_TRUE(ended);
  EXPECT_EQ(hr(c.delivery), hr(waitingResult.load()));

  streaming.join();
  EXPECT_EQ(hr(S_OK), hr(filter->Stop()));
  EXPECT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(nullptr, nullptr)));
  upstream.disconnect();
}

const WaitEndCase kWaitEndCases[] = {
    {"StopThenPause", [](IBaseFilter* f, IPin*) { return f->Stop(); }, [](IBaseFilter* f, IPin*) { return f->Pause(); },
     VFW_E_WRONG_STATE},
    {"StopThenRun", [](IBaseFilter* f, IPin*) { return f->Stop(); }, [](IBaseFilter* f, IPin*) { return f->Run(0); },
     VFW_E_WRONG_STATE},
    {"BeginFlushThenEndFlush", [](IBaseFilter*, IPin* p) { return p->BeginFlush(); },
     [](IBaseFilter*, IPin* p) { return p->EndFlush(); }, S_FALSE},
};
INSTANTIATE_TEST_SUITE_P(Calls, RendererSlowDelivery, ::testing::ValuesIn(kWaitEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
