// The engine driven through its services alone: a millisecond clock of the
// test's, a sound device whose play cursor moves only when the test moves
// it, and the graph's events recorded. The start check, the re-basing of the
// clock on the time stamps and the stop once the queued audio has played out
// are then decided at exact times, with no real-time wait; the clock thread
// runs as in use and is only waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ManualSoundDevice.h"
#include "RenderEngine.h"
#include "TestSample.h"
#include "TestUpstream.h"
#include "WaveTypes.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;
// 44.1 kHz 16-bit stereo: 17640 bytes (4410 frames) are 100 ms.
constexpr std::size_t kFramesOf100Ms = 4410;
constexpr DWORD kBytesOf100Ms = 17640;

std::atomic<DWORD> fakeTimerMs{0};
DWORD fakeTimer() { return fakeTimerMs.load(); }

class EngineOnManualDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("va_engine_") + info->test_suite_name() + "_" + info->name() + ".log";
    for (char& c : name)
      if (c == '/') c = '_';
    logPath = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove(logPath);

    fakeTimerMs = 0;
    clock.now();  // the origin: millisecond time is the fake timer's value

    RenderEngine::Services services;
    services.logPath = logPath;
    services.clock = &clock;
    services.notify = [this](LONG code, LONG_PTR, LONG_PTR) {
      std::lock_guard lock(_eventsLock);
      _events.push_back(code);
      return S_OK;
    };
    services.device = [this](IDirectSound8** ds) {
      device.AddRef();
      *ds = &device;
      return S_OK;
    };
    services.modulePaths = [] { return std::vector<std::string>{}; };
    services.connected = [] { return true; };
    engine.emplace(std::move(services));
    ASSERT_EQ(S_OK, engine->initSound());
    ASSERT_EQ(S_OK, engine->setMediaType(type.get()));
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove(logPath);
  }

  // Millisecond time `now`, set between two passes of the clock thread, so
  // that every decision of a pass sees one time.
  void setMsecNow(DWORD now) {
    std::lock_guard filter(engine->filterLock());
    fakeTimerMs = now;
  }
  HRESULT receive(REFERENCE_TIME start, std::size_t frames = kFramesOf100Ms) {
    const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(frames) * 10000000 / 44100;
    return engine->receive(TestSample::make(pcmPattern(frames), TestSample::Times{start, start + duration}).get());
  }
  std::string log() {
    std::lock_guard filter(engine->filterLock());
    std::ifstream in(logPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t count(const std::string& text) {
    const std::string all = log();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }
  // The clock thread's passes are counted by their advise step.
  std::size_t passes() { return count("doSignal: "); }
  // Waits (real time, generously for a loaded machine) until `done`.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      Sleep(1);
    }
    return done();
  }
  // Two more passes of the clock thread: the second began after the time
  // set before the call.
  bool twoPassesMore() {
    const std::size_t before = passes();
    return eventually([&] { return passes() >= before + 2; });
  }
  std::vector<LONG> events() {
    std::lock_guard lock(_eventsLock);
    return _events;
  }

  std::string logPath;
  MillisecondClock clock{fakeTimer};
  ManualSoundDevice device;
  WaveType type = pcmType();
  std::optional<RenderEngine> engine;

 private:
  std::mutex _eventsLock;
  std::vector<LONG> _events;
};

struct StartCase {
  const char* name;
  REFERENCE_TIME dueIn;  // from now, when the audio arrives
  bool starts;
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartCheck : public EngineOnManualDevice, public ::testing::WithParamInterface<StartCase> {};

// Waiting audio starts when it is due in at most 10 ms, else it waits for the
// clock thread, which starts it once that is so.
TEST_P(StartCheck, StartsWhenDueInTenMillisecondsAtMost) {
  // Paused at 5000 and run with stream time 0 due at 5100; the audio for it
  // arrives `dueIn` before that.
  setMsecNow(5000);
  ASSERT_EQ(S_OK, engine->pause());
  ASSERT_EQ(S_OK, engine->run(100 * ms));
  setMsecNow(static_cast<DWORD>(5100 - GetParam().dueIn / ms));
  ASSERT_EQ(S_OK, receive(0));
  ManualSoundBuffer& ring = device.ring();
  if (GetParam().starts) {
    EXPECT_TRUE(ring.playing());
    EXPECT_EQ(1u, count(" start! "));
    EXPECT_EQ(0u, count(" postpone! "));
    return;
  }
  ASSERT_TRUE(twoPassesMore());
  EXPECT_FALSE(ring.playing()) << "started before it was due:\n" << log();
  EXPECT_EQ(0u, count(" start! "));
  EXPECT_GE(count(" postpone! "), 1u);
  // Due in 10 ms from here on: the clock thread's next pass starts it.
  setMsecNow(5090);
  EXPECT_TRUE(eventually([&] { return ring.playing(); })) << log();
  EXPECT_EQ(1u, count(" start! "));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartCheck,
                         ::testing::Values(StartCase{"DueIn15Ms", 15 * ms, false}, StartCase{"DueIn10Ms", 10 * ms, true},
                                           StartCase{"Due20MsAgo", -20 * ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock predicts the queue's end 15 ms later than the time stamps do:
// the next time-stamped sample moves the clock back by 15 ms, and GetTime,
// which never goes back, stands still until the clock has caught up.
TEST_F(EngineOnManualDevice, ATimeStampMoreThanTenMillisecondsOffReBasesTheClock) {
  setMsecNow(5000);
  ASSERT_EQ(S_OK, engine->pause());
  ASSERT_EQ(S_OK, engine->run(200 * ms));
  ASSERT_EQ(S_OK, receive(0));
  ManualSoundBuffer& ring = device.ring();
  ASSERT_FALSE(ring.playing()) << "due in 200 ms";
  setMsecNow(5215);  // the clock thread starts it 15 ms late
  ASSERT_TRUE(eventually([&] { return ring.playing(); })) << log();
  REFERENCE_TIME time = 0;
  ASSERT_EQ(S_OK, engine->getTime(&time));
  EXPECT_EQ(215 * ms, time);

  ASSERT_EQ(S_OK, receive(100 * ms));
  EXPECT_EQ(1u, count("fixTime: 150000 endreftime: 3000000 endStreamTime: 1000000 tstart: 2000000 error \n"))
      << log();
  ASSERT_EQ(S_OK, engine->getTime(&time));
  EXPECT_EQ(215 * ms, time) << "GetTime went back with the clock";
  setMsecNow(5240);
  ASSERT_EQ(S_OK, engine->getTime(&time));
  EXPECT_EQ(225 * ms, time) << "the clock 15 ms behind the millisecond timer from here on";
}

// The queued audio ends at millisecond time 5000: a pass at 4998 leaves it
// playing, one at 4999 stops and rewinds the ring, and the end of the stream
// is then reported.
TEST_F(EngineOnManualDevice, PlayedOutAudioStopsOneMillisecondBeforeItsBookedEnd) {
  setMsecNow(4900);
  ASSERT_EQ(S_OK, engine->pause());
  ASSERT_EQ(S_OK, engine->run(0));
  ASSERT_EQ(S_OK, receive(0));
  ManualSoundBuffer& ring = device.ring();
  ASSERT_TRUE(ring.playing()) << "due now";
  {
    // The device has played everything written: nothing left ahead of the
    // cursor that would book the end anew.
    std::lock_guard filter(engine->filterLock());
    ring.advance(kBytesOf100Ms);
  }

  setMsecNow(4998);
  ASSERT_TRUE(twoPassesMore());
  EXPECT_TRUE(ring.playing()) << log();
  EXPECT_EQ(0u, count("out of samples: "));

  setMsecNow(4999);
  ASSERT_TRUE(eventually([&] { return !ring.playing(); })) << log();
  EXPECT_EQ(0u, ring.cursor()) << "the ring is rewound";
  EXPECT_EQ(1u, count("out of samples: 4999 5000\n")) << log();
  ASSERT_EQ(S_OK, engine->endOfStream());
  EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, events());
}

}  // namespace
}  // namespace va::test
