// The virtual device's own promises: its clock skew and start latency, the
// recording with timer values, the WAV file output and the fault injection.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "SignalAnalysis.h"
#include "Wave.h"
#include "SoundTestSupport.h"
#include "va_virtual_sound.h"

namespace va::test {
namespace {

using namespace std::chrono_literals;
namespace vs = va::platform::virtual_sound;

constexpr unsigned kRate = 48000;
constexpr DWORD kBytesPerSec = kRate * 4;
// 38400 bytes, or 200 ms at 192 bytes per millisecond, the figure behind the byte counts in the
// tests below.
constexpr DWORD kRing = kBytesPerSec / 5;

// Tests call open() themselves, since some need options of their own and others create their
// devices locally. What they leave in _ds and _buffer is released by TearDown, which also checks
// that no reference was leaked.
class VirtualDevice : public testing::Test {
 protected:
  // An ASSERT that fails in here ends open() but not the test that called it.
  void open(const va::platform::VirtualSoundOptions& options = {}) {
    _ds = openDevice("virtual", options);
    ASSERT_NE(_ds, nullptr);
    _buffer = makeBuffer(_ds, &_format, kRing);
    ASSERT_NE(_buffer, nullptr);
    fillTone(_buffer, kRing, 1000.0, kRate);
  }
  void TearDown() override {
    // The faults are shared by the whole process, so they go first; otherwise they would reach
    // into the next test.
    vs::setFaults({});
    releaseLast(_buffer);
    releaseLast(_ds);
    va::platform::selectSoundDevice({});
  }

  // Reads the clock, the timer and the cursor in quick succession about every 5 ms. Readings that
  // took too long are left out, so the result may hold fewer samples than the length suggests. The
  // gaps must stay below one ring, or unwrapping loses passes.
  std::vector<CursorSample> sampleCursor(std::chrono::milliseconds length) {
    std::vector<CursorSample> samples;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      DWORD play = 0;
      const auto before = std::chrono::steady_clock::now();
      const DWORD timer = timeGetTime();
      EXPECT_EQ(_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
      const auto after = std::chrono::steady_clock::now();
      // A reading the scheduler cut in two says nothing about the rate.
      if (after - before < 200us) samples.push_back({before, timer, play});
      std::this_thread::sleep_for(5ms);
    }
    return samples;
  }

  WAVEFORMATEX _format = waveFormat(WAVE_FORMAT_PCM, 2, kRate, 16);
  IDirectSound8* _ds = nullptr;
  IDirectSoundBuffer8* _buffer = nullptr;
};

TEST_F(VirtualDevice, SkewMakesTheCursorRunFastByExactlyThatMuchAgainstTheTimer) {
  for (double ppm : {2000.0, -2000.0, 0.0}) {
    SCOPED_TRACE(ppm);
    va::platform::VirtualSoundOptions options;
    options.skewPpm = ppm;
    open(options);
    ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto samples = sampleCursor(2000ms);
    ASSERT_EQ(_buffer->Stop(), DS_OK);
    // Fits against the millisecond timer, as the skew is defined against it. A rate of 192384
    // bytes per second is 1.002 times the nominal one and gives 2000 ppm.
    const double measured = (cursorRate(samples, kRing, true) / kBytesPerSec - 1.0) * 1e6;
    std::printf("[ figures  ] virtual skew %+.0f ppm: cursor runs %+.1f ppm against the timer over 2 s\n", ppm,
                measured);
    // The millisecond timer's steps and the readings' own delays limit the
    // fit to some tens of ppm.
    EXPECT_NEAR(measured, ppm, 100.0);
    // open() overwrites both pointers in the next round, so they have to be released here.
    releaseLast(_buffer);
    releaseLast(_ds);
  }
}

TEST_F(VirtualDevice, StartLatencyHoldsTheCursorAndTheRecordingStampsEachByte) {
  va::platform::VirtualSoundOptions options;
  options.startLatencyMs = 80;
  open(options);
  vs::clearRecording();
  // Taken right before Play, as the start of the latency that the first byte's stamp is compared
  // with.
  const DWORD played = timeGetTime();
  ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // 50 ms lies inside the 80 ms latency, so the cursor must still be at 0. It starts as 1 to show
  // that the call really wrote the value.
  std::this_thread::sleep_for(50ms);
  DWORD cursor = 1;
  ASSERT_EQ(_buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
  EXPECT_EQ(cursor, 0u);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(_buffer->Stop(), DS_OK);

  const auto runs = vs::recording();
  ASSERT_EQ(runs.size(), 1u);
  const vs::PlayedRun& run = runs.front();
  // 200 ms at 192 bytes each, exactly one ring. About 270 ms are played, 350 ms less the latency,
  // and the comparison with the ring below then covers all of it.
  ASSERT_GE(run.bytes.size(), 200u * 192u);
  EXPECT_NEAR(run.timerAtExact(0), played + 80.0, 2.0);
  // 19200 bytes are 100 ms at the nominal rate, and with no skew set the exact stamps must keep
  // that distance.
  EXPECT_NEAR(run.timerAtExact(kBytesPerSec / 10) - run.timerAtExact(0), 100.0, 1e-6);
  EXPECT_EQ(run.timerAt(kBytesPerSec / 10), static_cast<DWORD>(std::floor(run.timerAtExact(kBytesPerSec / 10))));
  // What was heard is the ring, byte for byte, from the start.
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(_buffer->Lock(0, kRing, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(std::memcmp(run.bytes.data(), p1, std::min<std::size_t>(n1, run.bytes.size())), 0);
  // Zero bytes are given back because the region was only read.
  ASSERT_EQ(_buffer->Unlock(p1, 0, nullptr, 0), DS_OK);
}

TEST_F(VirtualDevice, WritesWhatItPlaysToTheWavFile) {
  const auto path = std::filesystem::temp_directory_path() / ("va-virtual-" + std::to_string(getpid()) + ".wav");
  va::platform::VirtualSoundOptions options;
  options.wavPath = path.string();
  open(options);
  ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::this_thread::sleep_for(1200ms);
  ASSERT_EQ(_buffer->Stop(), DS_OK);
  // Buffer and device are released before the file is read, so nothing is still writing to it.
  // releaseLast clears the pointers, and TearDown does not release them again.
  releaseLast(_buffer);
  releaseLast(_ds);

  const Wave wave = readWav(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(wave.rate, kRate);
  EXPECT_EQ(wave.channels, 2u);
  EXPECT_NEAR(wave.seconds(), 1.2, 0.05);
  EXPECT_NEAR(toneFrequency(wave.channel(1), kRate), 1000.0, 0.1);
  // Amplitude 0.5 is -6.02 dB and a sine's RMS lies 3.01 dB below its peak, so -9.03 dB is
  // expected. The frequency is taken from the other channel, so both are looked at.
  EXPECT_NEAR(rmsDb(wave.channel(0)), 20 * std::log10(0.5) - 3.01, 0.1);
}

TEST_F(VirtualDevice, AnUnwritableFileFailsTheDeviceWithTheReason) {
  va::platform::SoundDeviceChoice choice;
  choice.device = "virtual";
  choice.virtualOptions.wavPath = "/nonexistent-folder/out.wav";
  // Selecting the device succeeds even with a bad path; creating it is what fails. openDevice is
  // no use here because it expects success.
  ASSERT_TRUE(va::platform::selectSoundDevice(choice));
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(0x1);
  const HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(ds, nullptr);
  EXPECT_THAT(va::platform::soundDeviceErrorText(hr), testing::HasSubstr("/nonexistent-folder/out.wav"));
}

TEST_F(VirtualDevice, InjectedFaultsFailTheirOperations) {
  open();
  vs::Faults faults;
  faults.lock = DSERR_BUFFERLOST;
  faults.unlock = DSERR_INVALIDCALL;
  faults.getCurrentPosition = DSERR_GENERIC;
  void* p1 = nullptr;
  DWORD n1 = 0;
  // Locked before the faults are set, so that Unlock has a real region to work on.
  ASSERT_EQ(_buffer->Lock(0, 64, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  vs::setFaults(faults);
  DWORD play = 0;
  EXPECT_EQ(_buffer->GetCurrentPosition(&play, nullptr), DSERR_GENERIC);
  EXPECT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DSERR_INVALIDCALL);
  void* p2 = nullptr;
  EXPECT_EQ(_buffer->Lock(0, 64, &p2, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  vs::setFaults({});
  // The failed Unlock did not use up the lock: the same region can be given back once the faults
  // are gone.
  EXPECT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
}

TEST_F(VirtualDevice, InjectedCreateFailureAndMissingNotifyLeaveNothingBehind) {
  open();
  vs::Faults faults;
  faults.createSoundBuffer = DSERR_OUTOFMEMORY;
  // Set after open(), whose own buffer would otherwise fail as well.
  vs::setFaults(faults);
  DSBUFFERDESC desc = bufferDesc(&_format, kRing);
  IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_OUTOFMEMORY);
  EXPECT_EQ(plain, nullptr);

  // Starts from empty faults again, so that the creation failure does not stay on beside the
  // missing interface.
  faults = {};
  faults.noNotify = true;
  vs::setFaults(faults);
  void* notify = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, &notify), E_NOINTERFACE);
  EXPECT_EQ(notify, nullptr);
}

TEST_F(VirtualDevice, SpdifIsTakenOnlyWhenTheDeviceOffersIt) {
  WAVEFORMATEX ac3 = waveFormat(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16);
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered);
    va::platform::VirtualSoundOptions options;
    options.iec61937 = offered;
    // The option belongs to the selection made when a device is opened, so each round needs a
    // device of its own.
    IDirectSound8* ds = openDevice("virtual", options);
    ASSERT_NE(ds, nullptr);
    DSBUFFERDESC desc = bufferDesc(&ac3, kRing, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundBuffer* plain = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &plain, nullptr), offered ? DS_OK : DSERR_BADFORMAT);
    if (plain) {
      // The buffer was made without volume control, so the call is refused even though the format
      // was accepted.
      EXPECT_EQ(plain->SetVolume(-600), DSERR_CONTROLUNAVAIL);
      releaseLast(plain);
    }
    releaseLast(ds);
  }
}

TEST_F(VirtualDevice, RunWithoutLoopingStopsAtTheEndAndSignalsStop) {
  open();
  IDirectSoundNotify8* notify = nullptr;
  ASSERT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY atStop{DSBPN_OFFSETSTOP, stopped};
  ASSERT_EQ(notify->SetNotificationPositions(1, &atStop), DS_OK);
  notify->Release();
  // Starting halfway leaves 19200 bytes, or 100 ms, to play, well within the one-second wait
  // below.
  ASSERT_EQ(_buffer->SetCurrentPosition(kRing / 2), DS_OK);
  ASSERT_EQ(_buffer->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(WaitForSingleObject(stopped, 1000), WAIT_OBJECT_0);
  DWORD status = 0xFF, cursor = 1;
  ASSERT_EQ(_buffer->GetStatus(&status), DS_OK);
  // Neither playing nor looping is left set after the run has ended by itself. The initial 0xFF
  // makes sure the zero was written.
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(_buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
  // The cursor returns to the start of the ring, not to the middle where this run began.
  EXPECT_EQ(cursor, 0u);
  CloseHandle(stopped);
}

TEST_F(VirtualDevice, NotificationPositionsBeyondTheRingOrWhilePlayingAreRefused) {
  open();
  IDirectSoundNotify8* notify = nullptr;
  ASSERT_EQ(_buffer->QueryInterface(IID_IDirectSoundNotify8, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Offsets run from 0 to kRing - 1: 38400 is refused and 38399 is taken.
  const DSBPOSITIONNOTIFY beyond{kRing, event};
  const DSBPOSITIONNOTIFY last{kRing - 1, event};
  EXPECT_EQ(notify->SetNotificationPositions(1, &beyond), DSERR_INVALIDPARAM);
  EXPECT_EQ(notify->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(notify->SetNotificationPositions(1, &last), DS_OK);
  ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Zero positions with a null pointer clears the list. Even that is refused while the buffer
  // plays, and accepted once it has stopped.
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);
  ASSERT_EQ(_buffer->Stop(), DS_OK);
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DS_OK);
  notify->Release();
  CloseHandle(event);
}

// Reads sample i of a recorded run in its format as a value of full scale 1.
double sampleAt(const std::vector<BYTE>& bytes, std::size_t index, WORD bits, bool isFloat) {
  // The index counts single samples, not frames: in stereo, index 99 is the second channel of
  // frame 49.
  const BYTE* p = bytes.data() + index * (bits / 8);
  switch (bits) {
    // 8-bit PCM is unsigned with its zero at 128, unlike the wider formats.
    case 8: return (p[0] - 128) / 128.0;
    case 16: { std::int16_t v; std::memcpy(&v, p, 2); return v / 32768.0; }
    // The top byte carries the sign, and multiplying it leaves the low 16 bits clear for the other
    // two. The bytes 00 00 C0 give -64 * 65536 = -4194304, which is -0.5.
    case 24: return (p[0] | (p[1] << 8) | (static_cast<std::int8_t>(p[2]) * 65536)) / 8388608.0;
    default: {
      if (isFloat) { float f; std::memcpy(&f, p, 4); return f; }
      std::int32_t v; std::memcpy(&v, p, 4); return v / 2147483648.0;
    }
  }
}

// Fills the buffer with one value, the counterpart of sampleAt. 0.5 becomes 192 in 8 bits, 16384
// in 16 bits and the bytes 00 00 40 in 24 bits. The value must stay below 1, as full scale itself
// does not fit the integer formats.
void fillConstant(IDirectSoundBuffer8* buffer, DWORD bytes, WORD bits, bool isFloat, double value) {
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(buffer->Lock(0, bytes, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  auto* out = static_cast<BYTE*>(p1);
  // The condition stops before a sample that would not fit whole into the region.
  for (DWORD at = 0; at + bits / 8 <= n1; at += bits / 8) {
    switch (bits) {
      case 8: out[at] = static_cast<BYTE>(128 + std::lround(value * 128)); break;
      case 16: { auto v = static_cast<std::int16_t>(std::lround(value * 32768)); std::memcpy(out + at, &v, 2); break; }
      case 24: {
        const auto v = static_cast<std::int32_t>(std::lround(value * 8388608));
        out[at] = BYTE(v); out[at + 1] = BYTE(v >> 8); out[at + 2] = BYTE(v >> 16);
        break;
      }
      default:
        if (isFloat) { float f = static_cast<float>(value); std::memcpy(out + at, &f, 4); }
        else { auto v = static_cast<std::int32_t>(std::llround(value * 2147483648.0)); std::memcpy(out + at, &v, 4); }
    }
  }
  ASSERT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
}

// Plays the ring for a moment and returns what was heard.
std::vector<BYTE> playBriefly(IDirectSoundBuffer8* buffer) {
  // Clears earlier runs, so that the first recorded run is the one played here. With nothing
  // recorded the result is empty, which is why callers check its size before reading samples.
  vs::clearRecording();
  EXPECT_EQ(buffer->SetCurrentPosition(0), DS_OK);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(buffer->Stop(), DS_OK);
  const auto runs = vs::recording();
  return runs.empty() ? std::vector<BYTE>{} : runs.front().bytes;
}

TEST_F(VirtualDevice, VolumeScalesEverySampleFormatAlike) {
  struct Case {
    WORD bits;
    bool isFloat;
    double tolerance;
  };
  // 8-bit samples move in steps of 1/128, so their tolerance is two such steps; the finer formats
  // are held much closer.
  for (const Case c : {Case{8, false, 1 / 64.0}, Case{16, false, 1e-4}, Case{24, false, 1e-6}, Case{32, false, 1e-6},
                       Case{32, true, 1e-6}}) {
    SCOPED_TRACE(testing::Message() << c.bits << (c.isFloat ? " float" : " pcm"));
    IDirectSound8* ds = openDevice("virtual");
    ASSERT_NE(ds, nullptr);
    const WAVEFORMATEX format = waveFormat(c.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2, kRate, c.bits);
    IDirectSoundBuffer8* buffer = makeBuffer(ds, &format, format.nAvgBytesPerSec / 5);
    ASSERT_NE(buffer, nullptr);
    fillConstant(buffer, format.nAvgBytesPerSec / 5, c.bits, c.isFloat, 0.5);
    ASSERT_EQ(buffer->SetVolume(-600), DS_OK);
    const std::vector<BYTE> heard = playBriefly(buffer);
    ASSERT_GE(heard.size(), 100u * format.nBlockAlign);
    // Volume is in hundredths of a decibel, so -600 is a factor of 10^-0.3 = 0.501, and the
    // constant 0.5 should come out as about 0.2506.
    const double expected = 0.5 * std::pow(10.0, -600 / 2000.0);
    EXPECT_NEAR(sampleAt(heard, 0, c.bits, c.isFloat), expected, c.tolerance);
    EXPECT_NEAR(sampleAt(heard, 99, c.bits, c.isFloat), expected, c.tolerance);
    releaseLast(buffer);
    releaseLast(ds);
  }
}

TEST_F(VirtualDevice, PanAttenuatesTheChannelsOfTheOtherSide) {
  IDirectSound8* ds = openDevice("virtual");
  ASSERT_NE(ds, nullptr);
  const WAVEFORMATEXTENSIBLE format =
      extensibleFormat(6, kRate, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, KSAUDIO_SPEAKER_5POINT1);
  IDirectSoundBuffer8* buffer = makeBuffer(ds, &format.Format, format.Format.nAvgBytesPerSec / 5);
  // Only the WAVEFORMATEX part is pointed to, but its cbSize announces the fields behind it, so it
  // has to be the member of a whole WAVEFORMATEXTENSIBLE.
  ASSERT_NE(buffer, nullptr);
  fillConstant(buffer, format.Format.nAvgBytesPerSec / 5, 32, true, 0.5);
  ASSERT_EQ(buffer->SetPan(-2000), DS_OK);  // 20 dB off the right-hand side
  ASSERT_EQ(buffer->SetVolume(-600), DS_OK);
  const std::vector<BYTE> heard = playBriefly(buffer);
  // One frame of six 4-byte floats, just what the loop over the channels reads.
  ASSERT_GE(heard.size(), 24u);
  // Volume and pan add up in decibels: -600 and -2000 make -2600, a factor of about 0.05 for the
  // right-hand channels. The centre and LFE channels get the volume alone.
  const double volume = std::pow(10.0, -600 / 2000.0), right = std::pow(10.0, -2600 / 2000.0);
  // FL, FR, FC, LFE, BL, BR
  const double expected[6] = {volume, right, volume, volume, volume, right};
  for (int channel = 0; channel < 6; ++channel)
    EXPECT_NEAR(sampleAt(heard, channel, 32, true), 0.5 * expected[channel], 1e-6) << "channel " << channel;
  releaseLast(buffer);
  releaseLast(ds);
}

TEST_F(VirtualDevice, StopAndPlayGoOnFromTheVeryByteWhereItStopped) {
  open();
  // Every 16-bit sample holds its own index, so any byte lost or played twice shows.
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(_buffer->Lock(0, kRing, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  auto* samples = static_cast<std::uint16_t*>(p1);
  // The ring has 19200 samples, so the indices fit into 16 bits without repeating.
  for (DWORD i = 0; i < n1 / 2; ++i) samples[i] = static_cast<std::uint16_t>(i);
  ASSERT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
  vs::clearRecording();
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The three runs last 70, 90 and 110 ms, 270 ms together. That is more than the ring's 200 ms,
    // so the joined recording also crosses the end of the ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(70 + 20 * run));
    DWORD cursor = 0;
    ASSERT_EQ(_buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
    ASSERT_EQ(_buffer->Stop(), DS_OK);
    // Stays stopped for a moment: a cursor that ran on during the pause would make the next run
    // start at the wrong sample.
    std::this_thread::sleep_for(30ms);
  }
  std::vector<BYTE> heard;
  // Joins the recorded runs in order; with no byte lost or repeated they read like one unbroken
  // pass over the ring.
  for (const auto& run : vs::recording()) heard.insert(heard.end(), run.bytes.begin(), run.bytes.end());
  ASSERT_GT(heard.size(), kBytesPerSec / 5);
  for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
    std::uint16_t v;
    std::memcpy(&v, &heard[i], 2);
    ASSERT_EQ(v, static_cast<std::uint16_t>((i / 2) % (kRing / 2))) << "at byte " << i;
  }
  DWORD cursor = 0;
  ASSERT_EQ(_buffer->GetCurrentPosition(&cursor, nullptr), DS_OK);
  // The cursor must agree with the number of bytes heard. If 51840 bytes were heard, it stands at
  // 51840 - 38400 = 13440.
  EXPECT_EQ(cursor, heard.size() % kRing);
}

TEST(SoundDeviceChoice, OffersDefaultPulseAndVirtualAndRefusesOthers) {
  EXPECT_THAT(va::platform::soundDevices(), testing::ElementsAre("default", "pulse", "virtual"));
  EXPECT_FALSE(va::platform::selectSoundDevice({"alsa", {}}));
  va::platform::SoundDeviceChoice bad{"virtual", {}};
  // -1000000 ppm would slow the clock to a standstill.
  bad.virtualOptions.skewPpm = -1e6;
  EXPECT_FALSE(va::platform::selectSoundDevice(bad));
  // A refused choice leaves the earlier one in place. This counts on the tests before it having
  // set the selection back to the default.
  EXPECT_EQ(va::platform::selectedSoundDevice().device, "default");
}

}  // namespace
}  // namespace va::test
