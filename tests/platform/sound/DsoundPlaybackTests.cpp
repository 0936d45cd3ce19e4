// A 200 ms looping ring with a 1 kHz tone, played on every device as the
// renderer plays it: the cursor's rate, the offset-0 notification, Stop and
// rewind, and what is heard at full volume, at -6 dB and panned right.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "SignalAnalysis.h"
#include "SoundServer.h"
#include "SoundTestSupport.h"

namespace va::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr DWORD kBytesPerSec = kRate * 4;
constexpr DWORD kRing = kBytesPerSec / 5;  // 200 ms, the renderer's ring

// Counts the sets of one auto-reset event on a thread of its own.
class EventCounter {
 public:
  explicit EventCounter(HANDLE event)
      : _event(event), _thread([this] {
          while (!_stop) {
            if (WaitForSingleObject(_event, 20) == WAIT_OBJECT_0) ++_count;
          }
        }) {}
  ~EventCounter() { finish(); }
  int finish() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    return _count;
  }
  int count() const { return _count; }

 private:
  HANDLE _event;
  std::atomic<bool> _stop{false};
  std::atomic<int> _count{0};
  std::thread _thread;
};

class Playback : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (needsSoundServer(GetParam())) VA_REQUIRE_SOUND_SERVER();
    _ds = openDevice(GetParam());
    ASSERT_NE(_ds, nullptr);
    _buffer = makeBuffer(_ds, &_format, kRing);
    ASSERT_NE(_buffer, nullptr);
    fillTone(_buffer, kRing, 1000.0, kRate);
    _probe = PlayedAudio::forDevice(GetParam());
  }
  void TearDown() override {
    releaseLast(_buffer);
    releaseLast(_ds);
    va::platform::selectSoundDevice({});
  }

  DWORD cursor() {
    DWORD play = 0xFFFFFFFF;
    EXPECT_EQ(_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    return play;
  }

  std::vector<CursorSample> playFor(std::chrono::milliseconds length) {
    std::vector<CursorSample> samples;
    EXPECT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
      samples.push_back({Clock::now(), timeGetTime(), cursor()});
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(_buffer->Stop(), DS_OK);
    return samples;
  }

  // Plays from the start for a while and hands back the steady part of what
  // was heard: from 100 ms after the tone began, for 300 ms.
  Wave heardTone() {
    EXPECT_EQ(_buffer->SetCurrentPosition(0), DS_OK);
    EXPECT_EQ(_probe->start(), "");
    playFor(600ms);
    std::this_thread::sleep_for(100ms);
    const Wave wave = _probe->stop();
    const auto onset = onsetFrame(wave, -30.0);
    EXPECT_TRUE(onset.has_value()) << "nothing was heard";
    if (!onset) return wave;
    return wave.slice(*onset + kRate / 10, kRate * 3 / 10);
  }

  WAVEFORMATEX _format = waveFormat(WAVE_FORMAT_PCM, 2, kRate, 16);
  IDirectSound8* _ds = nullptr;
  IDirectSoundBuffer8* _buffer = nullptr;
  std::unique_ptr<PlayedAudio> _probe;
};

TEST_P(Playback, LoopingRingPlaysTheToneAtTheByteRateWithOneNotificationPerPass) {
  IDirectSoundNotify8* notify = nullptr;
  ASSERT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY at0{0, event};
  ASSERT_EQ(notify->SetNotificationPositions(1, &at0), DS_OK);
  notify->Release();

  ASSERT_EQ(_probe->start(), "");
  EventCounter counter(event);
  const std::vector<CursorSample> samples = playFor(2000ms);
  const int notifications = counter.finish();
  std::this_thread::sleep_for(100ms);
  const Wave heard = _probe->stop();
  CloseHandle(event);

  // The rate of the steady part: Wine's cursor may stand for a few tens of
  // milliseconds while its stream starts, which is no fault of the rate.
  const auto steadyFrom = std::find_if(samples.begin(), samples.end(), [&](const CursorSample& s) {
    return s.at - samples.front().at >= 300ms;
  });
  const std::vector<CursorSample> steady(steadyFrom, samples.end());
  const double rate = cursorRate(steady, kRing);
  const double wholeRate = cursorRate(samples, kRing);
  const double passes = unwrapCursor(samples, kRing).back() / kRing;
  std::printf("[ figures  ] %s: cursor rate %.1f B/s (%.3f %% off; %.3f %% with the start), %.2f passes, "
              "%d notifications\n",
              GetParam().c_str(), rate, 100.0 * (rate / kBytesPerSec - 1.0), 100.0 * (wholeRate / kBytesPerSec - 1.0),
              passes, notifications);
  // Our own layers' cursors keep the byte rate to 0.1 %. The system's
  // (Wine's) follows the sound server's timing reports, and in full test runs
  // on a loaded machine it was seen 2 to 3.4 % slow over the two seconds while
  // the tone it played stayed exact; the tone below checks the rate played to
  // 0.1 % everywhere.
  const double tolerance = GetParam() == "default" ? 0.06 : 0.005;
  EXPECT_NEAR(rate / kBytesPerSec, 1.0, tolerance);
  EXPECT_NEAR(notifications, passes, 1.5);

  const auto onset = onsetFrame(heard, -30.0);
  ASSERT_TRUE(onset.has_value()) << "nothing was heard";
  const Wave tone = heard.slice(*onset + kRate / 10, kRate);
  const double hz = toneFrequency(tone.channel(0), kRate);
  std::printf("[ figures  ] %s: heard %.3f Hz over %.2f s\n", GetParam().c_str(), hz, tone.seconds());
  EXPECT_NEAR(hz, 1000.0, 1.0);
}

TEST_P(Playback, StopFreezesTheCursorAndSetCurrentPositionRewindsIt) {
  playFor(300ms);
  const DWORD stopped = cursor();
  EXPECT_GT(stopped, 0u);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(cursor(), stopped);
  DWORD status = 0xFF;
  ASSERT_EQ(_buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  ASSERT_EQ(_buffer->SetCurrentPosition(0), DS_OK);
  EXPECT_EQ(cursor(), 0u);
}

TEST_P(Playback, VolumeOfMinus600LowersTheToneBySixDecibels) {
  ASSERT_EQ(_buffer->SetVolume(0), DS_OK);
  const double full = rmsDb(heardTone().channel(0));
  ASSERT_EQ(_buffer->SetVolume(-600), DS_OK);
  const double lowered = rmsDb(heardTone().channel(0));
  std::printf("[ figures  ] %s: %.2f dB at volume 0, %.2f dB at -600: %.2f dB down\n", GetParam().c_str(), full,
              lowered, full - lowered);
  EXPECT_NEAR(full - lowered, 6.0, 0.5);
}

TEST_P(Playback, PanOf10000SilencesTheLeftChannel) {
  ASSERT_EQ(_buffer->SetPan(10000), DS_OK);
  const Wave tone = heardTone();
  const double left = rmsDb(tone.channel(0));
  const double right = rmsDb(tone.channel(1));
  std::printf("[ figures  ] %s: pan 10000: left %.1f dB, right %.1f dB\n", GetParam().c_str(), left, right);
  EXPECT_GT(right, -12.0);
  EXPECT_LE(left, right - 60.0);
}

TEST_P(Playback, CallsFromSeveralThreadsWhilePlayingAreSafe) {
  IDirectSoundNotify8* notify = nullptr;
  ASSERT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY at0{0, event};
  ASSERT_EQ(notify->SetNotificationPositions(1, &at0), DS_OK);
  notify->Release();
  EventCounter counter(event);
  ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      DWORD play = 0, write = 0;
      if (_buffer->GetCurrentPosition(&play, &write) != DS_OK || play >= kRing || write >= kRing) ++failures;
    }
  });
  threads.emplace_back([&] {
    DWORD offset = 0;
    while (!stop) {
      void* p1 = nullptr;
      DWORD n1 = 0;
      if (_buffer->Lock(offset, 960, &p1, &n1, nullptr, nullptr, 0) != DS_OK) {
        ++failures;
        continue;
      }
      if (_buffer->Unlock(p1, n1, nullptr, 0) != DS_OK) ++failures;
      offset = (offset + 960) % kRing;
    }
  });
  threads.emplace_back([&] {
    for (LONG v = 0; !stop; v = (v - 100) % 2000) {
      if (_buffer->SetVolume(v) != DS_OK || _buffer->SetPan(-v) != DS_OK) ++failures;
      std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(_buffer->Stop(), DS_OK);
  EXPECT_EQ(failures, 0);
  EXPECT_GE(counter.finish(), 1);
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Devices, Playback, testing::ValuesIn(testedSoundDevices()), deviceTestName);

}  // namespace
}  // namespace va::test
