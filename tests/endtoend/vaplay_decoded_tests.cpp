// vaplay with files that are not RIFF/WAVE, made by sox from the test
// signal: FLAC sample-exact against sox's own decoding, Ogg Vorbis within the
// codec's float tolerance, from a start position, and at rate 1.5 with the
// pitch kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "EndToEnd.h"
#include "FadedAudio.h"
#include "SignalAnalysis.h"
#include "Wave.h"

using namespace va::test;

namespace {

// True only for exit status 0. Of a pipeline the shell reports the last command's status, so the
// MP3 test gets grep's answer, not sox's.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty vector, the same as an empty file; callers assert
// that the reference is not empty.
std::vector<BYTE> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// sox's decoding of `file` as raw little-endian samples (`as`: sox's
// encoding options), from `startFrame` on.
std::vector<BYTE> soxDecoding(const std::string& file, const std::string& as, std::size_t startFrame = 0) {
  const std::string raw = file + ".raw";
  // The "s" after the number makes sox's trim count sample frames instead of seconds: 44100
  // becomes "trim 44100s", one second at 44.1 kHz. A failing sox yields an empty result instead of
  // whatever the raw file may hold.
  if (!shell("sox " + file + " -t raw " + as + " -L " + raw + (startFrame ? " trim " + std::to_string(startFrame) + "s" : "")))
    return {};
  return readRaw(raw);
}

// Takes the bytes as native 32-bit floats; up to three odd bytes at the end are dropped by the
// division.
std::vector<float> floats(const std::vector<BYTE>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// `played` holds `reference` within `tolerance` per sample after the silence
// a device may play before the first sample, then nothing but silence.
::testing::AssertionResult playedClose(const std::vector<float>& played, const std::vector<float>& reference,
                                       float tolerance) {
  std::size_t first = 0;
  while (first < played.size() && played[first] == 0.0f) ++first;
  // The reference may itself begin with samples that round to silence.
  std::size_t lead = 0;
  while (lead < reference.size() && std::abs(reference[lead]) <= tolerance) ++lead;
  // Steps back over the reference's own quiet start so that both line up. With 480 silent samples
  // from the device and 3 reference samples played as zero, first is 483, lead is 3 and the
  // comparison begins at 480. Clamping to 0 keeps the unsigned difference from wrapping.
  if (first < lead) first = 0; else first -= lead;
  if (played.size() - first < reference.size())
    return ::testing::AssertionFailure() << "played " << played.size() - first << " samples of " << reference.size();
  // The length check above keeps first + i inside played.
  for (std::size_t i = 0; i < reference.size(); ++i)
    if (std::abs(played[first + i] - reference[i]) > tolerance)
      return ::testing::AssertionFailure() << "sample " << i << " is " << played[first + i] << ", sox decodes "
                                           << reference[i];
  // Past the reference there is no tolerance: a single nonzero sample fails. The reported index
  // counts from where the reference was lined up.
  for (std::size_t i = first + reference.size(); i < played.size(); ++i)
    if (played[i] != 0.0f) return ::testing::AssertionFailure() << "sound after the end, at sample " << i - first;
  return ::testing::AssertionSuccess();
}

class VaplayDecoded : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test has to look for sox
    // itself.
    if (!shell("command -v sox")) GTEST_SKIP() << "sox is not installed (./va setup installs it)";
    dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // The test signal in `format`, made into `name` by sox.
  std::string make(const std::string& name, SampleFormat format, unsigned rate, unsigned channels, double seconds,
                   const std::string& soxOptions = "", DWORD mask = 0) {
    // sox chooses the output format by the extension of name: "in.flac" is made from
    // "in.flac.wav", and both stay in the test's directory.
    const std::string wav = dir + "/" + name + ".wav", file = dir + "/" + name;
    saveWave(wav, makeTestWave(format, rate, channels, std::size_t(seconds * rate), mask));
    // An EXPECT because ASSERT macros need a function returning void; the caller carries on with
    // the path after a failure.
    EXPECT_TRUE(shell("sox " + wav + " " + soxOptions + " " + file)) << "sox cannot make " << name;
    return file;
  }
  std::string dir;
};

}  // namespace

struct LosslessCase {
  const char* name;
  SampleFormat format;
  unsigned rate, channels;
  DWORD mask;
  const char* decodeAs;
};

TEST_F(VaplayDecoded, FlacPlaysSampleExactAgainstSox) {
  const std::vector<LosslessCase> cases = {
      {"16-bit stereo", SampleFormat::Pcm16, 44100, 2, 0, "-e signed -b 16"},
      {"24-bit stereo", SampleFormat::Pcm24, 48000, 2, 0, "-e signed -b 24"},
      {"16-bit 5.1", SampleFormat::Pcm16, 48000, 6, 0x3F, "-e signed -b 16"},
  };
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flac = make("in.flac", c.format, c.rate, c.channels, 0.5, "", c.mask);
    const std::vector<BYTE> reference = soxDecoding(flac, c.decodeAs);
    ASSERT_FALSE(reference.empty());
    const RunResult run = runVaplay({flac, "--output", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(dir + "/out.wav");
    EXPECT_TRUE(playedExactly(played.audio, reference, played.format));
  }
}

TEST_F(VaplayDecoded, FlacFromAStartPositionPlaysFromThere) {
  const std::string flac = make("in.flac", SampleFormat::Pcm16, 44100, 2, 2.0);
  // Frame 44100 at 44100 Hz is the same point as the 1.0 s given to --start, so the reference is
  // the second half of the 2 s file.
  const std::vector<BYTE> tail = soxDecoding(flac, "-e signed -b 16", 44100);
  ASSERT_FALSE(tail.empty());
  const RunResult run = runVaplay({flac, "--start", "1.0", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const WaveContents played = readWaveContents(dir + "/out.wav");
  EXPECT_TRUE(playedExactly(played.audio, tail, played.format));
}

TEST_F(VaplayDecoded, OggVorbisPlaysAsFloatCloseToSoxsDecoding) {
  // sox decodes Vorbis to 16 bits; vaplay plays the decoder's floats.
  const float tolerance = 2.0f / 32768;
  for (const double start : {0.0, 1.0}) {
    SCOPED_TRACE(start ? "from 1.0 s" : "from the start");
    const std::string ogg = make("in.ogg", SampleFormat::Pcm16, 48000, 2, 2.0);
    // Decoded as 32-bit floats because playedClose compares floats; a start of 0.0 leaves the trim
    // out.
    const std::vector<BYTE> reference = soxDecoding(ogg, "-e floating-point -b 32", std::size_t(start * 48000));
    ASSERT_FALSE(reference.empty());
    std::vector<std::string> args{ogg, "--output", dir + "/out.wav"};
    if (start) args.insert(args.end(), {"--start", "1.0"});
    const RunResult run = runVaplay(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(dir + "/out.wav");
    // WAVEFORMATEX takes 18 bytes, so this must hold before the cast below reads the format
    // through it.
    ASSERT_GE(played.format.size(), 18u);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(played.format.data())->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    // The fade goes onto the reference, not the playback, and the tolerance of two 16-bit steps,
    // about 0.00006, applies after it.
    EXPECT_TRUE(playedClose(floats(played.audio), floats(fadedIn(reference, played.format)), tolerance));
  }
}

TEST_F(VaplayDecoded, FlacAtRateOneAndAHalfShortensAndKeepsThePitch) {
  const unsigned rate = 48000;
  const std::string wav = dir + "/tone.wav", flac = dir + "/tone.flac";
  // A pure tone instead of make's test signal, so that the pitch can be measured; 3 * rate frames
  // are 3 s.
  saveWave(wav, makeToneWave(1000.0, rate, 2, 3 * rate));
  ASSERT_TRUE(shell("sox " + wav + " " + flac));
  const RunResult run = runVaplay({flac, "--rate", "1.5", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Wave played = readWav(dir + "/out.wav");
  const double seconds = double(soundingFrames(readWaveContents(dir + "/out.wav").audio, 4)) / rate;
  const double hz = toneFrequency(played.slice(rate / 4, rate).channel(0), rate);
  std::printf("FLAC at rate 1.5: %.4f s of sound from 3 s, tone at %.3f Hz from 1000 Hz\n", seconds, hz);
  // 3 s at rate 1.5 last 2 s. Merely playing the samples faster would give the same length but
  // raise the tone to 1500 Hz, so the two checks are needed together.
  EXPECT_NEAR(seconds, 3.0 / 1.5, 0.020);
  EXPECT_NEAR(hz, 1000.0, 1.0);
}

TEST_F(VaplayDecoded, Mp3PlaysWhereSoxCanWriteIt) {
  // The -w matches mp3 only as a whole word in sox's help text.
  if (!shell("sox -h | grep -qw mp3"))
    GTEST_SKIP() << "this sox has no MP3 handler (Debian's libsox-fmt-mp3 is not among the packages we use), so no "
                    "MP3 file can be made or decoded for reference";
  const std::string mp3 = make("in.mp3", SampleFormat::Pcm16, 44100, 2, 1.0);
  const RunResult run = runVaplay({mp3, "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Wave played = readWav(dir + "/out.wav");
  // MP3 coding does not keep the exact frame count, so only a lower bound is checked: 39690 of
  // 44100 frames. The samples themselves are not compared.
  EXPECT_GT(played.frames(), 44100u * 9 / 10);
}
