// The graph's calls while a delivery blocks in Receive: they must neither
// deadlock against it nor wait for it.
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

}  // namespace
