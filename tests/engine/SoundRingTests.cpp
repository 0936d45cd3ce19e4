// The ring driven on its own, on the virtual sound device: a render status,
// a log of the test's own and the two locks it is handed, and no renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "SoundRing.h"
#include "StatusViews.h"
#include "WaveTypes.h"
#include "va_sound_device.h"

namespace {

class SoundRingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!va::platform::hasSoundDevice("virtual")) GTEST_SKIP() << "the virtual sound device exists on Linux only";
    va::platform::SoundDeviceChoice choice;
    choice.device = "virtual";
    ASSERT_TRUE(va::platform::selectSoundDevice(choice));
    ASSERT_EQ(S_OK, ring.initSound());
    status.stop2pause();
  }
  void TearDown() override {
    ring.releaseBuffer();
    ring.closeEvents();
    va::platform::selectSoundDevice({});
  }

  std::ostringstream log;
  RenderStatus status{log, MillisecondClock::process()};
  std::vector<HRESULT> errors;
  bool flushing = false;
  RingStatusView view{status, flushing};
  CriticalSection filterLock, dsbLock;
  SoundRing ring{view, log, [this](HRESULT hr) { errors.push_back(hr); }, filterLock, dsbLock};
  WaveType pcm = waveType(WAVE_FORMAT_PCM, 2, 48000, 16);

  // Writers hold _filterLock, as Receive does: the sound-buffer thread reads
  // the write position under it.
  HRESULT write(const std::vector<BYTE>& audio) {
    std::lock_guard lock(filterLock);
    return ring.writeBuffer(audio.data(), static_cast<LONG>(audio.size()));
  }
};

TEST_F(SoundRingTest, MakesARingOf200MsAndQueuesWhatIsWritten) {
  ASSERT_EQ(S_OK, ring.setupBuffer(*pcm.get(), 0, 0, 0));
  EXPECT_EQ(192000, status.bytesPerSec());
  EXPECT_EQ(38400, ring.bufferSize());
  EXPECT_EQ(38400, ring.bufferSpace()) << "an empty ring is free";
  const std::vector<BYTE> audio(9600, 0x11);
  ASSERT_EQ(S_OK, write(audio));
  status.empty2waitUntimed(9600);
  EXPECT_EQ(38400 - 9600, ring.bufferSpace());
  EXPECT_EQ(9600, ring.bytesStillQueued());
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(std::string::npos, log.str().find("dsb thread started! ")) << log.str();
}

TEST_F(SoundRingTest, AWaitForRoomEndsWhenTheRingGoes) {
  ASSERT_EQ(S_OK, ring.setupBuffer(*pcm.get(), 0, 0, 0));
  const std::vector<BYTE> audio(19200, 0x11);
  ASSERT_EQ(S_OK, write(audio));
  status.empty2waitUntimed(19200);
  // Paused with the ring not playing: room comes only by a wake-up.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    ring.waitForSpace(30000);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned) << "the wait for room did not wait";
  EXPECT_EQ(S_OK, ring.releaseBuffer());
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ring.present());
  EXPECT_NE(std::string::npos, log.str().find("dsb thread stopped! ")) << log.str();
}

}  // namespace
