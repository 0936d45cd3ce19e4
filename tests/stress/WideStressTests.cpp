// A hostile upstream and a busy application at once, at every rate: one
// streaming thread delivers samples of 0 to 3 rings with missing, negative,
// backward and huge time stamps, discontinuities, in-band types (refused ones
// among them), new segments at rates 0.4 to 2.1 and ends of stream; the test
// thread meanwhile stops, pauses, runs, flushes, starts segments, sets volume
// and balance, uses the clock, asks QueryAccept, reads the property page text
// and reconnects while stopped. In-band types at low byte rates make a
// delivery wait seconds for room, the wait a Pause or Run after a Stop must
// not be held up by. A watchdog fails the run when a control call stays
// blocked for 5 s, or the streaming side while the filter is stopped or
// flushing, and bounds each seed's time.
//
// VA_STRESS_SEEDS and VA_STRESS_FIRST_SEED (default 1) choose the seeds;
// each seed runs VA_STRESS_OPERATIONS control operations (20 000). Without
// VA_STRESS_SEEDS two seeds run, the second only when the first took less
// than two minutes, so that a slow sanitizer build on a small machine stays
// within its test time-out. The loaded variant runs VA_STRESS_INSTANCES
// renderers at once (4), a seed each, the way a busy machine runs many.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ModuleLayout.h"
#include "PlaybackRig.h"
#include "PropPage.h"
#include "WaveTypes.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;
constexpr int kOperationsPerSeed = 20000;
constexpr int kOperationsPerLoadedSeed = 3000;
constexpr double kBlockedLimitSeconds = 5.0;
constexpr double kSeedLimitSeconds = 240.0;

int envNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::atoi(text);
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The formats an upstream may offer or carry in band: accepted ones first,
// then ones the format table refuses, hostile ones among them.
std::vector<WaveType> streamTypes() {
  std::vector<WaveType> types;
  types.push_back(waveType(WAVE_FORMAT_PCM, 2, 44100, 16));
  types.push_back(waveType(WAVE_FORMAT_PCM, 1, 48000, 16));
  types.push_back(waveType(WAVE_FORMAT_PCM, 1, 22050, 8));
  // 8000 bytes a second: a sample of three 44.1 kHz rings is 13 s of it.
  types.push_back(waveType(WAVE_FORMAT_PCM, 1, 8000, 8));
  types.push_back(waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, MEDIASUBTYPE_IEEE_FLOAT));
  WaveType six = waveType(WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16);
  six.extensible().dwChannelMask = 0x3F;
  types.push_back(six);
  types.push_back(waveType(WAVE_FORMAT_PCM, 6, 48000, 16));  // refused: six channels, plain tag
  WaveType align3 = waveType(WAVE_FORMAT_PCM, 2, 44100, 16);
  align3.wave().nBlockAlign = 3;
  types.push_back(align3);
  WaveType huge = waveType(WAVE_FORMAT_PCM, 2, 44100, 16);
  huge.wave().nChannels = 65211;
  huge.wave().wBitsPerSample = 45946;
  types.push_back(huge);
  return types;
}
constexpr std::size_t kAcceptedTypes = 6;

// What one thread is doing, for the watchdog.
struct CallInProgress {
  std::atomic<bool> busy{false};
  std::atomic<long long> sinceNs{0};
  std::atomic<const char*> what{""};
  // A call begun while another is busy ends that one.
  void begin(const char* name) {
    if (busy) end();
    what = name;
    sinceNs = std::chrono::steady_clock::now().time_since_epoch().count();
    busy = true;
  }
  // An operation that made no call ends none.
  void end() {
    if (!busy) return;
    busy = false;
    const double took =
        static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count() - sinceNs.load()) / 1e9;
    if (took > longestSeconds) {
      longestSeconds = took;
      longest = what.load();
    }
  }
  // Written by the calling thread only.
  double longestSeconds = 0.0;
  const char* longest = "";
};

double nowSeconds() {
  return static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count()) / 1e9;
}

class StressWatchdog {
 public:
  StressWatchdog(int seed, const CallInProgress& streaming, const CallInProgress& control,
                 const std::atomic<bool>& stoppedOrFlushing, const std::atomic<long long>& stoppedSinceNs)
      : _thread([this, seed, &streaming, &control, &stoppedOrFlushing, &stoppedSinceNs] {
          const auto start = std::chrono::steady_clock::now();
          while (!_done) {
            Sleep(100);
            if (secondsSince(start) > kSeedLimitSeconds) fail(seed, "the seed did not finish in time", "");
            // A control call never waits for long, whatever the state: the
            // graph's thread is the application's.
            if (control.busy && nowSeconds() - static_cast<double>(control.sinceNs.load()) / 1e9 >= kBlockedLimitSeconds)
              fail(seed, "a control call blocked for 5 s: ", control.what.load());
            // The streaming side may wait while paused (for Run) or running
            // (for room), but never once the filter is stopped or flushing.
            if (!stoppedOrFlushing || !streaming.busy) continue;
            const long long from = std::max(streaming.sinceNs.load(), stoppedSinceNs.load());
            if (nowSeconds() - static_cast<double>(from) / 1e9 >= kBlockedLimitSeconds)
              fail(seed, "blocked for 5 s while the filter is stopped or flushing: ", streaming.what.load());
          }
        }) {}
  ~StressWatchdog() {
    _done = true;
    _thread.join();
  }

 private:
  [[noreturn]] static void fail(int seed, const char* why, const char* what) {
    std::fprintf(stderr, "stress seed %d: %s%s\n", seed, why, what);
    std::fflush(stderr);
    std::abort();
  }
  std::atomic<bool> _done{false};
  std::thread _thread;
};

struct SeedResult {
  int deliveries = 0;
  std::map<HRESULT, int> results;
  double longestControlSeconds = 0.0;
  const char* longestControl = "";
};

void runSeed(int seed, SeedResult& out, int operations = kOperationsPerSeed) {
  PlaybackRig rig;
  const std::string started = rig.start();
  if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
  ASSERT_EQ("", started);
  std::vector<WaveType> types = streamTypes();

  CallInProgress streamingCall;
  CallInProgress controlCall;
  std::atomic<bool> stoppedOrFlushing{true};
  std::atomic<long long> stoppedSinceNs{std::chrono::steady_clock::now().time_since_epoch().count()};
  auto markStoppedOrFlushing = [&](bool on) {
    if (on && !stoppedOrFlushing) stoppedSinceNs = std::chrono::steady_clock::now().time_since_epoch().count();
    stoppedOrFlushing = on;
  };
  StressWatchdog watchdog(seed, streamingCall, controlCall, stoppedOrFlushing, stoppedSinceNs);

  std::atomic<bool> finished{false};
  std::mutex resultsLock;
  std::thread streaming([&] {
    // Types of this thread's own: handing one out writes into it.
    std::vector<WaveType> carriedTypes = streamTypes();
    std::mt19937 random(static_cast<unsigned>(seed) * 2654435761u + 1);
    REFERENCE_TIME stamp = 0;
    std::size_t frame = 0;
    while (!finished) {
      const int kind = static_cast<int>(random() % 100);
      HRESULT result = S_OK;
      if (kind < 2) {
        streamingCall.begin("EndOfStream");
        result = rig.upstream.endOfStream();
      } else if (kind < 6) {
        const double rate = random() % 3 == 0 ? 1.0 : 0.4 + static_cast<double>(random() % 1701) / 1000.0;
        streamingCall.begin("NewSegment");
        result = rig.pin->NewSegment(0, 10000000, rate);
        stamp = 0;
      } else {
        // Up to three rings of 200 ms of 44.1 kHz stereo 16-bit.
        const std::size_t frames = random() % (3 * 8820 + 1);
        std::vector<BYTE> data = pcmPattern(frames, frame);
        // The same bytes are played in whatever format is connected or
        // carried. With bit 6 of every byte clear they stay below 2 in
        // magnitude read as 32- or 64-bit float, finite audio; a NaN is put
        // in on purpose now and then, as one of either width.
        for (BYTE& b : data) b &= 0xBF;
        if (random() % 16 == 0 && data.size() >= 8) {
          const std::size_t at = random() % (data.size() / 8) * 8;
          const BYTE nan32[4] = {0x00, 0x00, 0xC0, 0x7F};
          const BYTE nan64[8] = {0, 0, 0, 0, 0x00, 0x00, 0xF8, 0x7F};
          if (random() % 2) std::copy(nan32, nan32 + 4, data.begin() + static_cast<std::ptrdiff_t>(at));
          else std::copy(nan64, nan64 + 8, data.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Any length at all, not only whole frames.
        if (random() % 8 == 0 && !data.empty()) data.resize(data.size() - 1 - random() % std::min<std::size_t>(data.size(), 3));
        frame += frames;
        const REFERENCE_TIME duration = bytesToTime(data.size(), 176400);
        std::optional<TestSample::Times> times;
        const int timing = static_cast<int>(random() % 20);
        if (timing < 12) times = TestSample::Times{stamp, stamp + duration};         // in order
        else if (timing < 14) times = TestSample::Times{-static_cast<REFERENCE_TIME>(random() % 1000) * ms - 1, 0};  // negative
        else if (timing < 16) times = TestSample::Times{stamp - static_cast<REFERENCE_TIME>(random() % 500) * ms, stamp};  // backward
        else if (timing < 17) times = TestSample::Times{0x7FFFFFFFFFFF0000LL - static_cast<REFERENCE_TIME>(random() % 1000), 0x7FFFFFFFFFFFFFFFLL};  // huge
        // else: no time stamps
        stamp += duration;
        const bool discontinuity = random() % 16 == 0;
        const AM_MEDIA_TYPE* carried =
            random() % 12 == 0 ? carriedTypes[random() % carriedTypes.size()].get() : nullptr;
        ComPtr<IMediaSample> sample = TestSample::make(std::move(data), times, discontinuity, carried);
        streamingCall.begin("Receive");
        result = rig.upstream.deliver(sample);
        ++out.deliveries;
      }
      streamingCall.end();
      std::lock_guard lock(resultsLock);
      ++out.results[result];
    }
  });

  std::mt19937 random(static_cast<unsigned>(seed) * 40503u + 7);
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(S_OK, rig.filter.queryInterface(IID_IBasicAudio, audio));
  std::vector<HANDLE> events;
  for (int i = 0; i < 8; ++i) events.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  std::vector<DWORD_PTR> cookies;
  auto refreshState = [&] {
    FILTER_STATE state = State_Stopped;
    rig.filter->GetState(0, &state);
    markStoppedOrFlushing(state == State_Stopped);
  };
  for (int op = 0; op < operations; ++op) {
    const int kind = static_cast<int>(random() % 20);
    switch (kind) {
      case 0:
        markStoppedOrFlushing(true);
        controlCall.begin("Stop");
        rig.filter->Stop();
        break;
      case 1:
      case 2:
        controlCall.begin("Pause");
        rig.filter->Pause();
        break;
      case 3:
      case 4:
        controlCall.begin("Run");
        rig.filter->Run(rig.now() + static_cast<REFERENCE_TIME>(random() % 30) * ms);
        break;
      case 5:
        markStoppedOrFlushing(true);
        controlCall.begin("BeginFlush");
        rig.pin->BeginFlush();
        Sleep(random() % 2);
        controlCall.begin("EndFlush");
        rig.pin->EndFlush();
        break;
      case 6:
        controlCall.begin("NewSegment");
        rig.pin->NewSegment(0, 10000000, 0.4 + static_cast<double>(random() % 1701) / 1000.0);
        break;
      case 7:
        controlCall.begin("put_Volume");
        audio->put_Volume(-static_cast<LONG>(random() % 10001));
        break;
      case 8:
        controlCall.begin("put_Balance");
        audio->put_Balance(static_cast<LONG>(random() % 20001) - 10000);
        break;
      case 9: {
        controlCall.begin("AdviseTime");
        DWORD_PTR cookie = 0;
        if (rig.clock->AdviseTime(rig.now(), static_cast<REFERENCE_TIME>(random() % 50) * ms,
                                  reinterpret_cast<HEVENT>(events[random() % events.size()]), &cookie) == S_OK)
          cookies.push_back(cookie);
        break;
      }
      case 10: {
        controlCall.begin("AdvisePeriodic");
        DWORD_PTR cookie = 0;
        if (rig.clock->AdvisePeriodic(rig.now() + ms, static_cast<REFERENCE_TIME>(1 + random() % 20) * ms,
                                      reinterpret_cast<HSEMAPHORE>(semaphore), &cookie) == S_OK)
          cookies.push_back(cookie);
        break;
      }
      case 11:
        controlCall.begin("Unadvise");
        if (!cookies.empty()) {
          rig.clock->Unadvise(cookies.back());
          cookies.pop_back();
        }
        break;
      case 12:
        controlCall.begin("QueryAccept");
        rig.pin->QueryAccept(types[random() % types.size()].get());
        break;
      case 13: {
        controlCall.begin("property page text");
        std::string text;
        connectionPageText(rig.pin.get(), text);
        break;
      }
      case 14:
        if (random() % 4 == 0) {
          // Reconnects are made only while stopped, as a graph makes them.
          markStoppedOrFlushing(true);
          controlCall.begin("Stop for a reconnect");
          rig.filter->Stop();
          controlCall.begin("Disconnect");
          rig.pin->Disconnect();
          controlCall.begin("ReceiveConnection");
          rig.pin->ReceiveConnection(&rig.upstream, types[random() % kAcceptedTypes].get());
        }
        break;
      default: {
        controlCall.begin("GetTime");
        REFERENCE_TIME t = 0;
        rig.clock->GetTime(&t);
        break;
      }
    }
    controlCall.end();
    if (kind != 0) refreshState();
    if (random() % 8 == 0) Sleep(random() % 2);
  }

  // The streaming thread may be blocked in a delivery or an end of stream:
  // Stop ends either.
  finished = true;
  markStoppedOrFlushing(true);
  controlCall.begin("final Stop");
  rig.filter->Stop();
  controlCall.end();
  out.longestControlSeconds = controlCall.longestSeconds;
  out.longestControl = controlCall.longest;
  streaming.join();
  for (DWORD_PTR cookie : cookies) rig.clock->Unadvise(cookie);
  for (HANDLE e : events) CloseHandle(e);
  CloseHandle(semaphore);

  // The renderer still plays afterwards, in whatever format it holds now.
  rig.pin->Disconnect();
  ASSERT_EQ(S_OK, rig.pin->ReceiveConnection(&rig.upstream, rig.type.get()));
  ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 10000000, 1.0));
  ASSERT_EQ(S_OK, rig.filter->Pause());
  rig.graph.clear();
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(8820), TestSample::Times{0, 200 * ms})));
  rig.runIn(10 * ms);
  EXPECT_EQ(S_OK, rig.upstream.endOfStream());
  EXPECT_EQ(1u, rig.graph.count(EC_COMPLETE));
  rig.filter->Stop();
}

// Stamps near the end of the time range, the last ones a 64-bit stamp can
// hold: the clock adds start times and bases to them, and none of those sums
// may overflow (the sanitizer build reports it when one does).
TEST(HostileStream, TimeStampsNearTheEndOfTimeAreTakenWithoutOverflow) {
  PlaybackRig rig;
  const std::string started = rig.start();
  if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
  ASSERT_EQ("", started);
  ASSERT_EQ(S_OK, rig.filter->Pause());
  rig.runIn(10 * ms);
  const REFERENCE_TIME late = 0x7FFFFFFFFFFF0000LL;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{late + i, late + i + 1})));
  REFERENCE_TIME t = 0;
  EXPECT_EQ(S_OK, rig.clock->GetTime(&t));
  EXPECT_GE(t, 0);
  EXPECT_EQ(S_OK, rig.filter->Stop());
}

std::string resultCounts(const SeedResult& result) {
  std::string counts;
  for (const auto& [code, count] : result.results) {
    char text[32];
    std::snprintf(text, sizeof text, " 0x%08lX:%d", static_cast<unsigned long>(static_cast<std::uint32_t>(code)), count);
    counts += text;
  }
  return counts;
}

TEST(WideStress, HostileStreamAndControlAtEveryRateNeverBlockTheGraph) {
  // The built modules in place, so the renderer finds the stretcher's
  // signal-processing module and rates other than 1.0 are stretched.
  ModuleLayout layout;
  ASSERT_EQ("", layout.error());
  const int operations = envNumber("VA_STRESS_OPERATIONS", kOperationsPerSeed);
  const bool chosen = envNumber("VA_STRESS_SEEDS", 0) > 0;
  const int seeds = chosen ? envNumber("VA_STRESS_SEEDS", 0) : 2;
  const auto testStart = std::chrono::steady_clock::now();
  const int firstSeed = envNumber("VA_STRESS_FIRST_SEED", 1);
  const long samplesBefore = TestSample::liveCount();
  for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    if (!chosen && seed > firstSeed && secondsSince(testStart) > 120.0) {
      std::printf("[ note     ] seed %d not started: the default run keeps within two minutes\n", seed);
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    SeedResult result;
    runSeed(seed, result, operations);
    if (IsSkipped() || HasFatalFailure()) return;
    std::printf("[ measured ] seed %d: %d control operations, %d deliveries, %.1f s, longest control call %.3f s "
                "(%s); results%s\n",
                seed, operations, result.deliveries, secondsSince(start), result.longestControlSeconds,
                result.longestControl, resultCounts(result).c_str());
    std::fflush(stdout);
  }
  EXPECT_EQ(samplesBefore, TestSample::liveCount()) << "a sample reference was kept";
}

// Several renderers at once in one process, a seed each, so the streaming
// and control threads of all of them share the machine's few cores: a
// delivery that waits at a low byte rate while others take the processor is
// where a Pause after a Stop used to wait for seconds.
TEST(WideStress, ManyRenderersAtOnceNeverBlockTheGraph) {
  ModuleLayout layout;
  ASSERT_EQ("", layout.error());
  const int instances = std::max(1, envNumber("VA_STRESS_INSTANCES", 4));
  const int operations = envNumber("VA_STRESS_OPERATIONS", kOperationsPerLoadedSeed);
  const int firstSeed = envNumber("VA_STRESS_FIRST_SEED", 1) + 1000;
  const long samplesBefore = TestSample::liveCount();
  const auto start = std::chrono::steady_clock::now();
  std::vector<SeedResult> results(static_cast<std::size_t>(instances));
  std::vector<std::thread> renderers;
  for (int i = 0; i < instances; ++i)
    renderers.emplace_back([&, i] { runSeed(firstSeed + i, results[static_cast<std::size_t>(i)], operations); });
  for (std::thread& t : renderers) t.join();
  if (IsSkipped() || HasFatalFailure()) return;
  const SeedResult* longest = &results.front();
  int deliveries = 0;
  for (const SeedResult& r : results) {
    deliveries += r.deliveries;
    if (r.longestControlSeconds > longest->longestControlSeconds) longest = &r;
  }
  std::printf("[ measured ] %d renderers at once (seeds %d to %d), %d control operations each, %d deliveries, "
              "%.1f s, longest control call %.3f s (%s)\n",
              instances, firstSeed, firstSeed + instances - 1, operations, deliveries, secondsSince(start),
              longest->longestControlSeconds, longest->longestControl);
  EXPECT_EQ(samplesBefore, TestSample::liveCount()) << "a sample reference was kept";
}

}  // namespace
}  // namespace va::test
