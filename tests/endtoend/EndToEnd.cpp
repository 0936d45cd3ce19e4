/*
 * Makes waves whose every byte is known, saves them as WAV files, runs vaplay on them through the
 * shell and judges what was heard against the source. The wave makers encode each sample through
 * putSample and build the format block to match, and saveWave puts both into a file. On the way
 * back, readWaveContents or a recording yields plain bytes, which playedExactly compares with the
 * source after giving it the same fade-in. The run folders and the tests' own folders lie in one
 * folder per process.
 */
#include <gtest/gtest.h>

#include "EndToEnd.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "FadedAudio.h"
#include "ProgramPaths.h"
#include "WaveBytes.h"
#include "WaveReader.h"

namespace va::test {

namespace {

// Reads the file byte for byte; one that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Appends one sample, lowest byte first. v must lie in -1..1, since nothing is clipped here. 8-bit
// PCM is unsigned around 128, so 0 becomes 128 and -1 becomes 1; 0.5 in 16 bits rounds to 16384,
// the bytes 0x00 0x40.
void putSample(std::vector<BYTE>& out, SampleFormat format, double v) {
  auto putInt = [&](std::int64_t value, int bytes) {
    // The cast to unsigned keeps the two's complement bits of a negative value: -2 in two bytes is
    // 0xFE 0xFF.
    for (int i = 0; i < bytes; ++i) out.push_back(BYTE(std::uint64_t(value) >> (8 * i)));
  };
  switch (format) {
    case SampleFormat::Pcm8: out.push_back(BYTE(std::lround(128 + v * 127))); break;
    case SampleFormat::Pcm16: putInt(std::lround(v * 32767), 2); break;
    case SampleFormat::Pcm24: putInt(std::lround(v * 8388607), 3); break;
    case SampleFormat::Pcm32: putInt(std::llround(v * 2147483647.0), 4); break;
    case SampleFormat::Float32: {
      const float f = float(v);
      BYTE b[4];
      std::memcpy(b, &f, 4);
      out.insert(out.end(), b, b + 4);
      break;
    }
    case SampleFormat::Float64: {
      BYTE b[8];
      std::memcpy(b, &v, 8);
      out.insert(out.end(), b, b + 8);
      break;
    }
  }
}

unsigned bitsOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm8: return 8;
    case SampleFormat::Pcm16: return 16;
    case SampleFormat::Pcm24: return 24;
    case SampleFormat::Pcm32: case SampleFormat::Float32: return 32;
    case SampleFormat::Float64: return 64;
  }
  return 0;
}

}  // namespace

// The same arguments give the same bytes on each call, as the noise starts from a fixed seed.
// Sweep and noise together stay within 0.65 of full scale, so no format overflows.
TestWave makeTestWave(SampleFormat format, unsigned rate, unsigned channels, std::size_t frames,
                      DWORD extensibleMask) {
  TestWave wave;
  wave.rate = rate;
  wave.channels = channels;
  const unsigned bits = bitsOf(format);
  const bool isFloat = format == SampleFormat::Float32 || format == SampleFormat::Float64;
  // Multiplied before divided: 2 channels of 16 bits make 4 bytes a frame.
  wave.blockAlign = channels * bits / 8;
  if (extensibleMask)
    wave.format = extensibleFormat(WORD(channels), rate, WORD(bits), WORD(bits), extensibleMask,
                                   isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM);
  else
    wave.format = waveFormatEx(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, WORD(channels), rate, WORD(bits));
  std::uint32_t noise = 12345;
  wave.audio.reserve(frames * wave.blockAlign);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (unsigned c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      // The upper 24 bits of the state become a fraction in 0..1, then a value within 0.05 of
      // zero.
      const double jitter = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.1;
      // The factor (1 + t) makes the pitch rise with time: channel 0 starts at 200 Hz and passes
      // 600 Hz after one second. Each further channel starts 100 Hz higher, so swapped channels
      // show up.
      const double sweep = 0.6 * std::sin(2 * std::numbers::pi * (200.0 + 100.0 * c) * t * (1.0 + t));
      putSample(wave.audio, format, sweep + jitter);
    }
  }
  return wave;
}

TestWave makeToneWave(double hz, unsigned rate, unsigned channels, std::size_t frames) {
  TestWave wave;
  wave.rate = rate;
  wave.channels = channels;
  wave.blockAlign = channels * 2;
  wave.format = waveFormatEx(WAVE_FORMAT_PCM, WORD(channels), rate, 16);
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c)
      putSample(wave.audio, SampleFormat::Pcm16, 0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  return wave;
}

void saveWave(const std::string& path, const TestWave& wave) {
  WaveBytes::riff().chunk("fmt ", wave.format).chunk("data", wave.audio).fixRiffSize().save(path);
}

// The process's own scratch folder, removed when the process ends.
const std::filesystem::path& processScratch() {
  // The path is fixed at the first call and carries the process id, so test programs running side
  // by side do not empty each other's folders. Nothing is created here; scratchDir does that.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("va_endtoend_" + std::to_string(getpid()));
    ~Folder() {
      // With an error code, remove_all reports a failure instead of throwing, and an exception
      // leaving a destructor would end the process.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Asking for the same name again deletes what the first caller put there, so names must differ
// within a process while their files are needed.
std::string scratchDir(const std::string& name) {
  const auto dir = processScratch() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string vaplayPath() { return programDirectory() + "/vaplay"; }

// Blocks until vaplay ends. Each run gets a numbered folder, so the output of an earlier run
// stays; the counter has no lock, so calls must not overlap.
RunResult runVaplay(const std::vector<std::string>& args, const std::string& environment) {
  static int runs = 0;
  const std::string dir = scratchDir("run" + std::to_string(++runs));
  std::string command = environment + " " + vaplayPath();
  for (const auto& a : args) command += " " + a;
  // Input from /dev/null means vaplay can never wait for the terminal.
  command += " </dev/null >" + dir + "/out 2>" + dir + "/err";
  const int status = std::system(command.c_str());
  RunResult result;
  // system() returns a wait status, whose exit code may be read only after a normal exit. A vaplay
  // the shell cannot find arrives as the shell's own 127, not as -1.
  result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  result.out = readFile(dir + "/out");
  result.err = readFile(dir + "/err");
  return result;
}

WaveContents readWaveContents(const std::string& path) {
  va::host::WaveReader reader;
  WaveContents contents;
  if (!reader.open(path)) return contents;
  contents.format = reader.layout().format;
  contents.audio.resize(reader.layout().dataBytes);
  reader.read(0, reader.layout().frames(), contents.audio.data());
  return contents;
}

::testing::AssertionResult playedExactly(const std::vector<BYTE>& heard, const std::vector<BYTE>& source,
                                         const std::vector<BYTE>& format, BYTE silence) {
  // Cuts leading silence by bytes, not frames: with silence 0, the bytes 0 0 5 0 7 become 5 0 7.
  // Equal audio is cut at the same place on both sides, and all silence leaves nothing.
  const auto sounding = [&](const std::vector<BYTE>& bytes) {
    return std::vector<BYTE>(std::find_if(bytes.begin(), bytes.end(), [&](BYTE b) { return b != silence; }),
                             bytes.end());
  };
  const std::vector<BYTE> expected = sounding(fadedIn(source, format));
  const std::vector<BYTE> played = sounding(heard);
  // Must come before std::mismatch, which reads as many bytes of played as expected has and would
  // run past a shorter one.
  if (played.size() < expected.size())
    return ::testing::AssertionFailure() << "played " << played.size() << " bytes of " << expected.size();
  const auto mismatch = std::mismatch(expected.begin(), expected.end(), played.begin());
  if (mismatch.first != expected.end())
    return ::testing::AssertionFailure() << "first difference at byte " << (mismatch.first - expected.begin()) << " of "
                                         << expected.size();
  // Whatever follows the expected audio may only be silence; a repeated stretch at the end is
  // caught here.
  const auto noise = std::find_if(played.begin() + std::ptrdiff_t(expected.size()), played.end(),
                                  [&](BYTE b) { return b != silence; });
  if (noise != played.end())
    return ::testing::AssertionFailure() << "sound after the end, at byte " << (noise - played.begin());
  return ::testing::AssertionSuccess();
}

std::size_t soundingFrames(const std::vector<BYTE>& played, unsigned blockAlign, BYTE silence) {
  std::size_t end = played.size();
  while (end > 0 && played[end - 1] == silence) --end;
  // Rounds up, since the last sounding frame may end in bytes equal to silence: with 4-byte frames
  // and the last sound at byte 5, end is 6 and the result 2. blockAlign must not be 0.
  return (end + blockAlign - 1) / blockAlign;
}

}  // namespace va::test
