// Every wait of the delivery path ends when the filter stops, wherever the
// Stop falls. The race of interest: Stop wakes the waiters when it releases
// the ring and marks the filter stopped only afterwards; a waiter that looks
// at the ring in between must neither lose that wake-up nor wait for ever.
// The engine is driven on its own, with services of the test's, so a hook
// in its ring places Stop's first half exactly as the wait begins.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "PlaybackRig.h"
#include "RenderEngine.h"
#include "SoundServer.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;

struct DrainWaitCase {
  const char* name;
  // The call that must wait for the queued audio to play out.
  std::function<HRESULT(RenderEngine&)> call;
};
void PrintTo(const DrainWaitCase& c, std::ostream* out) { *out << c.name; }

class DeliveryWait : public ::testing::TestWithParam<DrainWaitCase> {
 protected:
  void SetUp() override {
    va::platform::SoundDeviceChoice choice;
    if (virtualDeviceAvailable()) {
      choice.device = "virtual";
    } else if (!soundServerConfigured()) {
      GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
    }
    va::platform::selectSoundDevice(choice);
    RenderEngine::Services services;
    services.notify = [this](LONG code, LONG_PTR, LONG_PTR) {
      std::lock_guard lock(_eventsLock);
      events.push_back(code);
      return S_OK;
    };
    services.connected = [] { return true; };
    engine.emplace(std::move(services));
    ASSERT_EQ(S_OK, engine->initSound());
    ASSERT_EQ(S_OK, engine->setMediaType(type.get()));
  }
  void TearDown() override {
    engine.reset();
    va::platform::selectSoundDevice({});
  }

  // What Stop does before it marks the filter stopped: the clock thread is
  // asked to end and the ring is released.
  void releaseRingAsStopDoes() {
    std::lock_guard filter(engine->filterLock());
    engine->clockScheduler().stopClockThread();
    engine->ring().releaseBuffer();
  }

  WaveType type = pcmType();
  std::mutex _eventsLock;
  std::vector<LONG> events;
  std::optional<RenderEngine> engine;
};

TEST_P(DeliveryWait, EndsWhenStopReleasesTheRingAsTheWaitBegins) {
  // Paused without render-when-paused: queued audio waits, so the delivery
  // below has to wait for it.
  ASSERT_EQ(S_OK, engine->pause());
  ASSERT_EQ(S_OK, engine->receive(TestSample::make(pcmPattern(4410), TestSample::Times{0, 100 * ms}).get()));

  std::atomic<bool> hookRan{false};
  engine->ring().onDrainWait([&] {
    if (hookRan.exchange(true)) return;
    releaseRingAsStopDoes();
  });
  StreamingThread streaming({[&] { return GetParam().call(*engine); }});
  for (int i = 0; i < 200 && !hookRan; ++i) Sleep(10);
  ASSERT_TRUE(hookRan) << "the call did not wait for the queued audio";
  // Stop's second half: the filter is marked stopped; the ring is gone, so
  // nothing is signalled again.
  EXPECT_EQ(S_OK, engine->stop());
  const bool ended = streaming.finish(3000);
  if (!ended) {
    engine->ring().wakeDrainWait();
    ASSERT_TRUE(streaming.finish(10000));
  }
  engine->ring().onDrainWait(nullptr);
  EXPECT_TRUE(ended) << GetParam().name << " still waited 3 s after Stop: its wake-up was lost";
}

HRESULT deliver(RenderEngine& engine, const ComPtr<IMediaSample>& sample) { return engine.receive(sample.get()); }

const DrainWaitCase kDrainWaitCases[] = {
    {"Discontinuity",
     [](RenderEngine& engine) {
       return deliver(engine, TestSample::make(pcmPattern(441), TestSample::Times{100 * ms, 110 * ms}, true));
     }},
    {"OversizeSample",
     [](RenderEngine& engine) {
       return deliver(engine, TestSample::make(pcmPattern(44100), TestSample::Times{100 * ms, 1100 * ms}));
     }},
    {"FormatChange",
     [](RenderEngine& engine) {
       WaveType mono = pcmType(1);
       return deliver(engine,
                      TestSample::make(pcmPattern(441, 0, 1), TestSample::Times{100 * ms, 110 * ms}, false, mono.get()));
     }},
    {"EndOfStream", [](RenderEngine& engine) { return engine.endOfStream(); }},
};
INSTANTIATE_TEST_SUITE_P(Calls, DeliveryWait, ::testing::ValuesIn(kDrainWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace va::test
