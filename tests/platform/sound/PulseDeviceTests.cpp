// The PulseAudio device's own promises: the cursor against what the null
// sink's monitor shows, no server, a server that dies while a buffer plays,
// and S/PDIF only where the sink takes it.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>

#include "PrivateSoundServer.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "SoundTestSupport.h"

namespace va::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr DWORD kBytesPerSec = kRate * 4;
// 192000 bytes per second / 5 = 38400 bytes, which is 200 ms or 9600 stereo frames of 16 bits. The
// frame counts below rest on these 4 bytes per frame.
constexpr DWORD kRing = kBytesPerSec / 5;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because setenv may invalidate what
  // getenv returned. The name is kept as a bare pointer, so it must outlive the object; the
  // callers pass literals.
  ScopedEnv(const char* name, const char* value) : _name(name) {
    if (const char* old = std::getenv(name)) _old = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // An unset variable and one set to an empty string are different things, so a variable that
    // did not exist before is removed again. As this is a destructor, it also runs when a failed
    // ASSERT leaves the test early.
    if (_old) setenv(_name, _old->c_str(), 1);
    else unsetenv(_name);
  }

 private:
  const char* _name;
  std::optional<std::string> _old;
};

TEST(PulseDevice, NoReachableServerIsNoDriverWithAMessageThatShowsTheWayOut) {
  ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/va-no-server");
  ASSERT_TRUE(va::platform::selectSoundDevice({"pulse", {}}));
  // The pointer starts as a non-null dummy, so the later check for null proves that the failing
  // call cleared it.
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(0x1);
  const HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
  va::platform::selectSoundDevice({});
  EXPECT_EQ(hr, DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  // The text is asked for after the choice was put back to the default, so the details of the
  // failure have to outlast that change. The second argument is the command that the message
  // offers as the way out.
  const std::string text = va::platform::soundDeviceErrorText(hr, "vaplay --wav FILE.wav");
  std::printf("[ message  ] %s\n", text.c_str());
  EXPECT_THAT(text, testing::HasSubstr("No sound server was found"));
  EXPECT_THAT(text, testing::HasSubstr("Connection refused"));
  EXPECT_THAT(text, testing::HasSubstr("WAV file instead with vaplay --wav FILE.wav."));
}

// Opens the pulse device afresh for each test. A test that needs a buffer stores it in _buffer,
// and TearDown then releases it before the device. gtest runs TearDown even when SetUp failed or
// skipped, which works because releaseLast passes over null pointers.
class PulseServer : public testing::Test {
 protected:
  void SetUp() override {
    VA_REQUIRE_SOUND_SERVER();
    _ds = openDevice("pulse");
    ASSERT_NE(_ds, nullptr);
  }
  void TearDown() override {
    releaseLast(_buffer);
    releaseLast(_ds);
    va::platform::selectSoundDevice({});
  }

  IDirectSound8* _ds = nullptr;
  IDirectSoundBuffer8* _buffer = nullptr;
};

TEST_F(PulseServer, SpdifIsRefusedByANullSinkWithoutPassthrough) {
  WAVEFORMATEX ac3 = waveFormat(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16);
  // The flags leave out volume and pan control, which the default flags of bufferDesc would ask
  // for. That way the format alone is the reason for the refusal.
  DSBUFFERDESC desc = bufferDesc(&ac3, kRing, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
  EXPECT_EQ(_ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_BADFORMAT);
  EXPECT_EQ(plain, nullptr);
}

// The ring holds 100 ms of tone and 100 ms of silence, so every pass shows
// an onset in the monitor. Each onset's time is compared with the moment the
// cursor passed offset 0, fitted from the cursor's readings.
TEST_F(PulseServer, CursorFollowsWhatTheMonitorShows) {
  const WAVEFORMATEX format = waveFormat(WAVE_FORMAT_PCM, 2, kRate, 16);
  _buffer = makeBuffer(_ds, &format, kRing);
  ASSERT_NE(_buffer, nullptr);
  void* p1 = nullptr;
  DWORD n1 = 0;
  // Locking the whole ring from offset 0 cannot wrap, so no second region is asked for.
  ASSERT_EQ(_buffer->Lock(0, kRing, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  auto* samples = static_cast<std::int16_t*>(p1);
  for (DWORD frame = 0; frame < kRing / 4; ++frame) {
    // The tone fills kRing / 8 = 4800 frames, which is 100 whole periods of 48 frames. It
    // therefore ends at a zero crossing and runs into the silence without a jump.
    const double v = frame < kRing / 8 ? 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * frame / kRate) : 0.0;
    samples[2 * frame] = samples[2 * frame + 1] = static_cast<std::int16_t>(std::lround(v * 32767));
  }
  ASSERT_EQ(_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);

  // The recorder starts before Play and gets 100 ms of silence first. The onset search below wants
  // 50 ms of quiet before a loud frame, so without this lead the start of play would not count as
  // an onset and the pairing would slip by one pass.
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  std::this_thread::sleep_for(100ms);
  std::vector<CursorSample> readings;
  const auto playAt = Clock::now();
  ASSERT_EQ(_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const auto end = Clock::now() + 2000ms;
  while (Clock::now() < end) {
    DWORD play = 0;
    ASSERT_EQ(_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    // The timer field stays 0 because unwrapCursor looks at the cursor alone.
    readings.push_back({Clock::now(), 0, play});
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(_buffer->Stop(), DS_OK);
  // Gives the monitor time to deliver the end of the sound before the recording is closed.
  std::this_thread::sleep_for(200ms);
  const Wave heard = recorder.stop();

  // Moments at which the unwrapped cursor reached each multiple of the ring.
  const std::vector<double> unwrapped = unwrapCursor(readings, kRing);
  std::vector<Clock::time_point> crossings;
  for (std::size_t i = 1; i < readings.size(); ++i) {
    // The next target follows from the number of crossings found so far: 38400, then 76800 and so
    // on. Unwrapping counts from the first reading, so these are passes of offset 0 when that
    // reading, taken right after Play, is itself 0.
    const double target = kRing * static_cast<double>(crossings.size() + 1);
    if (unwrapped[i] < target || unwrapped[i - 1] >= target) continue;
    // Interpolates between the two readings around the target. With 38208 and 38592 read 2 ms
    // apart, f = 192 / 384 = 0.5, so the crossing lies 1 ms after the earlier reading. The check
    // above ensures that the divisor is above zero.
    const double f = (target - unwrapped[i - 1]) / (unwrapped[i] - unwrapped[i - 1]);
    crossings.push_back(readings[i - 1].at +
                        std::chrono::duration_cast<Clock::duration>((readings[i].at - readings[i - 1].at) * f));
  }
  // Two seconds hold ten passes of 200 ms, and the tenth may end after the last reading; eight
  // leaves some slack.
  ASSERT_GE(crossings.size(), 8u);

  // Onsets: a loud frame after at least 50 ms of quiet ones.
  const std::vector<float> left = heard.channel(0);
  std::vector<std::size_t> onsets;
  std::size_t quiet = 0;
  for (std::size_t frame = 0; frame < left.size(); ++frame) {
    // The sine comes this close to zero for a frame or so at each zero crossing. That is far from
    // the 2400 quiet frames an onset needs, so the inside of a tone burst does not count as a new
    // one.
    if (std::abs(left[frame]) < 0.01f) {
      ++quiet;
      continue;
    }
    if (quiet >= kRate / 20) onsets.push_back(frame);
    quiet = 0;
  }
  // The first onset is the start of play; the k-th pass begins at onset k.
  ASSERT_GE(onsets.size(), crossings.size() / 2 + 1) << "too few onsets heard";
  // A frame's time is the recorder's start plus frame / rate. An error in startedAt would
  // therefore move all the offsets below by the same amount.
  const auto firstHeard = recorder.startedAt() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(double(onsets[0]) / kRate));
  std::printf("[ figures  ] pulse: the monitor shows the first byte %.2f ms after Play\n",
              std::chrono::duration<double, std::milli>(firstHeard - playAt).count());
  std::vector<double> offsetsMs;
  // Crossing k is the end of pass k, so it pairs with onset k + 1: crossings[0], about 200 ms
  // after Play, belongs to onsets[1]. The second condition ends the loop when the last crossings
  // have no recorded onset.
  for (std::size_t k = 0; k < crossings.size() && k + 1 < onsets.size(); ++k) {
    const auto heardAt = recorder.startedAt() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(double(onsets[k + 1]) / kRate));
    offsetsMs.push_back(std::chrono::duration<double, std::milli>(heardAt - crossings[k]).count());
  }
  ASSERT_GE(offsetsMs.size(), 8u);
  double mean = 0, worst = 0;
  // The mean keeps the sign and shows a steady lead or lag, while the worst takes absolute values.
  // Offsets of -4 and +4 ms give a mean of 0 and a worst of 4.
  for (double o : offsetsMs) mean += o / offsetsMs.size();
  for (double o : offsetsMs) worst = std::max(worst, std::abs(o));
  std::printf("[ figures  ] pulse: the monitor heard each pass %.2f ms after the cursor passed 0 (mean of %zu "
              "passes), at most %.2f ms away\n",
              mean, offsetsMs.size(), worst);
  // The null sink renders in 10 ms blocks, and where Play falls among them
  // moves the first byte by up to a block; the cursor takes the middle.
  EXPECT_LT(worst, 12.0);
}

}  // namespace
}  // namespace va::test

namespace va::test {
namespace {

// Runs pactl against the private server; true when it succeeded.
bool pactl(const std::string& args, std::string* output = nullptr) {
  // The command goes through a shell, so arguments with spaces, quotes or semicolons have to be
  // quoted by the caller. Error output is dropped.
  FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  char line[512];
  std::string text;
  while (std::fgets(line, sizeof line, pipe)) text += line;
  // The output is handed over even when the command failed; if the pipe could not be opened, it is
  // left untouched.
  if (output) *output = text;
  return pclose(pipe) == 0;
}

TEST(PulseSink, PulseSinkPicksTheSinkAndAMissingOneIsNoDriver) {
  VA_REQUIRE_SOUND_SERVER();
  // Set before the device is opened. The device still opens with a sink that does not exist; the
  // error comes when a buffer is created.
  ScopedEnv sink("PULSE_SINK", "va_no_such_sink");
  IDirectSound8* ds = openDevice("pulse");
  ASSERT_NE(ds, nullptr);
  const WAVEFORMATEX format = waveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  DSBUFFERDESC desc = bufferDesc(&format, kRing);
  IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
  EXPECT_EQ(ds->CreateSoundBuffer(&desc, &plain, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(plain, nullptr);
  releaseLast(ds);
  va::platform::selectSoundDevice({});
}

// A null sink of this test's own that takes IEC 61937 AC-3 besides PCM.
class PassthroughSink {
 public:
  // The process id keeps the sink names of test runs going on side by side apart.
  PassthroughSink() : _name("va_spdif_" + std::to_string(getpid())) {}
  ~PassthroughSink() {
    // Module ids are filled in as make() gets on, so this also tidies up after a make() that
    // stopped halfway. _restoreModule stays empty when the module was there already, and then it
    // is left loaded.
    if (!_sinkModule.empty()) pactl("unload-module " + _sinkModule);
    if (!_restoreModule.empty()) pactl("unload-module " + _restoreModule);
  }
  // "" when ready, else why not.
  std::string make() {
    std::string modules;
    pactl("list short modules", &modules);
    // Setting a sink's formats goes through the device-restore extension.
    if (modules.find("module-device-restore") == std::string::npos) {
      if (!pactl("load-module module-device-restore", &_restoreModule)) return "module-device-restore will not load";
      // pactl ends the id with a newline, which would otherwise end up in the later unload
      // command.
      trim(_restoreModule);
    }
    if (!pactl("load-module module-null-sink sink_name=" + _name, &_sinkModule)) return "no second null sink";
    trim(_sinkModule);
    std::string sinks;
    pactl("list short sinks", &sinks);
    std::string index;
    // Finds the line with the sink's name and cuts out its first tab-separated field. In
    // "0\tnull\n1\tva_spdif_42" the search goes back from the name to the newline and yields "1".
    // The loop serves as an if and runs at most once.
    for (std::size_t at = sinks.find(_name); at != std::string::npos && at > 0;) {
      const std::size_t start = sinks.rfind('\n', at);
      index = sinks.substr(start == std::string::npos ? 0 : start + 1);
      index = index.substr(0, index.find('\t'));
      break;
    }
    if (index.empty()) return "the new sink is not listed";
    // The single quotes are for the shell, so that the semicolon and the inner double quotes reach
    // pactl as they are. PCM stays in the list beside AC-3.
    if (!pactl("set-sink-formats " + index + " 'ac3-iec61937, format.rate = \"[ 32000, 44100, 48000 ]\"; pcm'"))
      return "the sink's formats cannot be set";
    return {};
  }
  const std::string& name() const { return _name; }

 private:
  static void trim(std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  }
  std::string _name;
  std::string _sinkModule;
  std::string _restoreModule;
};

TEST(PulseSink, SpdifIsTakenWhereTheSinkTakesPassthrough) {
  VA_REQUIRE_SOUND_SERVER();
  PassthroughSink passthrough;
  const std::string why = passthrough.make();
  ASSERT_EQ(why, "");
  // Declared after the sink, so it is destroyed first: the variable is restored before the sink it
  // names is unloaded.
  ScopedEnv sink("PULSE_SINK", passthrough.name().c_str());
  IDirectSound8* ds = openDevice("pulse");
  ASSERT_NE(ds, nullptr);
  const WAVEFORMATEX ac3 = waveFormat(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16);
  DSBUFFERDESC desc = bufferDesc(&ac3, kRing, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundBuffer* plain = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &plain, nullptr), DS_OK);
  // The buffer was made without DSBCAPS_CTRLVOLUME. Scaling the samples would ruin the coded AC-3
  // data.
  EXPECT_EQ(plain->SetVolume(-600), DSERR_CONTROLUNAVAIL);
  releaseLast(plain);
  releaseLast(ds);
  va::platform::selectSoundDevice({});
}

}  // namespace
}  // namespace va::test

namespace va::test {
namespace {

// Expects DS_OK for a lost buffer too: its cursor can still be read, it just no longer moves.
DWORD cursorOf(IDirectSoundBuffer8* buffer) {
  DWORD play = 0;
  EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
  return play;
}

// The server dies while a buffer plays: the buffer is lost the way the
// platform reports it and its cursor stands still; no buffer can be made
// while no server answers, and one made after a restart plays again.
TEST(PulseServerLoss, ABufferIsLostWithItsServerAndOneMadeAfterARestartPlays) {
  VA_REQUIRE_OWN_SOUND_SERVER();
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), "");
  // Has to come before the device is opened, so that the device connects to the server this test
  // will kill.
  server.useInThisProcess();
  IDirectSound8* ds = openDevice("pulse");
  ASSERT_NE(ds, nullptr);
  const WAVEFORMATEX format = waveFormat(WAVE_FORMAT_PCM, 2, kRate, 16);
  IDirectSoundBuffer8* buffer = makeBuffer(ds, &format, kRing);
  ASSERT_NE(buffer, nullptr);
  fillTone(buffer, kRing, 1000.0, kRate);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::this_thread::sleep_for(300ms);
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  ASSERT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));

  server.kill();
  const auto killed = Clock::now();
  // Polls until the loss shows, for 3 seconds at most. After a timeout the status check below
  // reports the failure.
  while (buffer->GetStatus(&status) == DS_OK && status != DSBSTATUS_BUFFERLOST && Clock::now() - killed < 3s)
    std::this_thread::sleep_for(1ms);
  std::printf("[ figures  ] pulse: the buffer was lost %.1f ms after the server was killed\n",
              std::chrono::duration<double, std::milli>(Clock::now() - killed).count());
  EXPECT_EQ(status, DWORD(DSBSTATUS_BUFFERLOST)) << "neither playing nor lost after the server died";
  void* p1 = nullptr;
  DWORD n1 = 0;
  EXPECT_EQ(buffer->Lock(0, kRing / 2, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  // Restore does not bring the buffer back, so a caller has to make a new one.
  EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
  const DWORD stoodAt = cursorOf(buffer);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cursorOf(buffer), stoodAt) << "the cursor of a lost buffer runs on";

  DSBUFFERDESC desc = bufferDesc(&format, kRing);
  IDirectSoundBuffer* plain = reinterpret_cast<IDirectSoundBuffer*>(0x1);
  // Uses the device opened before the server died. The same device makes the new buffer after the
  // restart, so losing the server costs the buffers and not the device.
  const HRESULT noServer = ds->CreateSoundBuffer(&desc, &plain, nullptr);
  EXPECT_EQ(noServer, DSERR_NODRIVER);
  EXPECT_EQ(plain, nullptr);
  EXPECT_THAT(va::platform::soundDeviceErrorText(noServer), testing::HasSubstr("Connection refused"));

  ASSERT_EQ(server.start(), "");
  IDirectSoundBuffer8* again = makeBuffer(ds, &format, kRing);
  ASSERT_NE(again, nullptr);
  fillTone(again, kRing, 1000.0, kRate);
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  ASSERT_EQ(again->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::this_thread::sleep_for(600ms);
  EXPECT_NE(cursorOf(again), 0u);
  ASSERT_EQ(again->Stop(), DS_OK);
  const Wave heard = recorder.stop();
  const std::vector<float> left = heard.channel(0);
  ASSERT_GT(left.size(), std::size_t(kRate / 2));
  // Skips the first 200 ms, where the stream starts, and takes 250 ms: frames 9600 to 21600,
  // within the 24000 required above.
  const std::span<const float> sound(left.data() + kRate / 5, kRate / 4);
  // A sine of amplitude 0.5 has an RMS level of about -9 dB, so -12 leaves 3 dB of room.
  EXPECT_GT(rmsDb(sound), -12.0) << "the buffer made after the restart was not heard";
  EXPECT_NEAR(toneFrequency(sound, kRate), 1000.0, 1.0);
  EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DWORD(DSBSTATUS_BUFFERLOST)) << "a lost buffer stays lost";

  releaseLast(again);
  releaseLast(buffer);
  releaseLast(ds);
  va::platform::selectSoundDevice({});
}

}  // namespace
}  // namespace va::test
