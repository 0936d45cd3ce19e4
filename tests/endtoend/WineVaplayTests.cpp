// vaplay.exe as a user runs it under Wine, heard in the null sink's
// recording: a WAV through our own graph, the same at rate 1.5 with the
// pitch kept, a tone stretched from start to end, and a FLAC file through
// the system's filter graph manager (Wine decodes it with GStreamer), whose
// rate Wine's graph cannot change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ProgramPaths.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "TransportAnalysis.h"
#include "Wave.h"
#include "platform.h"

using namespace va::test;

namespace {

// The build folder's files in Wine's view of the Unix file system.
std::string testFile(const std::string& name) { return std::string("Z:") + VA_TEST_FILES + "/" + name; }

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct PlayerRun {
  DWORD status = 0xFFFFFFFF;
  Wave recorded;
};

// A file for a child's output, inherited by it; deleted when closed.
struct OutputFile {
  explicit OutputFile(const std::string& path) : path(path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  ~OutputFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  std::string text() const {
    std::string all;
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    // Text mode ends lines with CR LF.
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    return all;
  }
  std::string path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// vaplay.exe with `args`; its exit status, and what it wrote when `out` and
// `err` are given.
DWORD runVaplay(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::string command = "\"" + programDirectory() + "\\vaplay.exe\" " + args;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::string folder = programDirectory();
  OutputFile outFile(folder + "\\vaplay-out.txt"), errFile(folder + "\\vaplay-err.txt");
  const bool capture = out && err;
  if (capture) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile.handle;
    startup.hStdError = errFile.handle;
  }
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, capture ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command;
    return 0xFFFFFFFF;
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << command << " did not end within 30 s";
    TerminateProcess(process.hProcess, 1);
  }
  DWORD status = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (capture) {
    *out = outFile.text();
    *err = errFile.text();
  }
  return status;
}

// vaplay.exe with `args`, recorded from the sink from before it starts to a
// second after it ends.
PlayerRun playRecorded(const std::string& args) {
  PlayerRun run;
  SinkRecorder recorder;
  EXPECT_EQ(recorder.start(), "");
  Sleep(500);  // Wine's capture delivers its first frames late
  run.status = runVaplay(args);
  Sleep(1000);  // the server's own latency
  run.recorded = recorder.stop();
  return run;
}

// The left channel from a little before the first sound: what the player
// took to start is no part of what is compared.
std::vector<float> left(const Wave& wave) {
  std::vector<float> l = wave.channel(0);
  const auto onset = onsetIndex(l);
  const std::size_t from = onset && *onset > SinkRecorder::kRate / 20 ? *onset - SinkRecorder::kRate / 20 : 0;
  return std::vector<float>(l.begin() + std::ptrdiff_t(from), l.end());
}

// The source's left channel at the sink's rate.
std::vector<float> reference(const std::string& wavPath) {
  const Wave source = readWav(wavPath);
  std::vector<float> out;
  const double step = double(source.rate) / SinkRecorder::kRate;
  const std::vector<float> l = source.channel(0);
  for (double p = 0; p + 1 < double(l.size()); p += step) {
    const auto i = std::size_t(p);
    const double f = p - double(i);
    out.push_back(float(l[i] * (1.0 - f) + l[i + 1] * f));
  }
  return out;
}

// Frames of the recording above -40 dB in 10 ms windows, first to last.
double soundingSeconds(const std::vector<float>& signal) {
  const std::size_t window = SinkRecorder::kRate / 100;
  std::size_t first = 0, last = 0;
  bool found = false;
  for (std::size_t at = 0; at + window <= signal.size(); at += window) {
    if (rmsDb(std::span<const float>(signal).subspan(at, window)) > -40.0) {
      if (!found) first = at;
      found = true;
      last = at + window;
    }
  }
  return found ? double(last - first) / SinkRecorder::kRate : 0.0;
}

constexpr long kMaxLag = SinkRecorder::kRate / 5;

// Wine's capture of the sink now and then misses a block, which no player
// can help: the best of up to three plays is what vaplay played.
Correlation bestOfThree(const std::string& args, const std::string& referenceWav, DWORD& status) {
  Correlation best;
  for (int pass = 0; pass < 3 && best.peak < 0.95; ++pass) {
    const PlayerRun run = playRecorded(args);
    status = run.status;
    if (status != 0) break;
    const Correlation c = crossCorrelate(reference(referenceWav), left(run.recorded), kMaxLag);
    std::printf("[ measured ] pass %d: correlation peak %.4f at lag %ld frames\n", pass + 1, c.peak, c.lag);
    if (c.peak > best.peak) best = c;
  }
  return best;
}

class WineVaplay : public ::testing::Test {
 protected:
  void SetUp() override {
    VA_REQUIRE_SOUND_SERVER();
    if (!exists(testFile("sweep.wav"))) GTEST_SKIP() << "the test files were not made (sox was not found at build time)";
  }
};

}  // namespace

TEST_F(WineVaplay, PlaysAWaveFileThroughOurGraph) {
  DWORD status = 0;
  const Correlation c = bestOfThree(testFile("sweep.wav"), testFile("sweep.wav"), status);
  ASSERT_EQ(status, 0u);
  EXPECT_GE(c.peak, 0.95);
}

TEST_F(WineVaplay, PlaysAtRateOneAndAHalfWithThePitchKept) {
  const PlayerRun run = playRecorded(testFile("tone.wav") + " --rate 1.5");
  ASSERT_EQ(run.status, 0u);
  const std::vector<float> heard = left(run.recorded);
  const double seconds = soundingSeconds(heard);
  const auto onset = onsetIndex(heard);
  ASSERT_TRUE(onset) << "nothing was heard";
  const std::size_t from = *onset + SinkRecorder::kRate / 4;
  ASSERT_LT(from + SinkRecorder::kRate, heard.size());
  const double hz = toneFrequency(std::span<const float>(heard).subspan(from, SinkRecorder::kRate), SinkRecorder::kRate);
  std::printf("[ measured ] rate 1.5: %.3f s of sound from 3 s, tone at %.2f Hz from 1000 Hz\n", seconds, hz);
  EXPECT_NEAR(seconds, 2.0, 0.15);
  EXPECT_NEAR(hz, 1000.0, 2.0);
}

// A 440 Hz tone stretched at a slow and a fast rate: it starts without a
// step beyond its own, plays without a break (a silence) and ends where the
// file does: its last wave played out, not cut while Wine's DirectSound
// still queues it when EC_COMPLETE comes.
TEST_F(WineVaplay, StretchedToneStartsWithoutAClickAndPlaysWithoutABreak) {
  for (const char* rate : {"0.5", "1.5"}) {
    SCOPED_TRACE(std::string("rate ") + rate);
    const double expectedSeconds = 1.5 / std::stod(rate);
    double heardSeconds = 0.0;
    // Wine's capture now and then misses a block (a silence of its own):
    // up to three plays, the cleanest judged.
    std::optional<ToneFigures> best;
    for (int pass = 0; pass < 3 && !(best && best->silences.empty() && best->worstRatio < 1.5); ++pass) {
      const PlayerRun run = playRecorded(testFile("tone440.wav") + " --rate " + rate);
      ASSERT_EQ(run.status, 0u);
      const std::vector<float> left = run.recorded.channel(0);
      std::size_t last = left.size();
      while (last > 0 && std::fabs(left[last - 1]) < 1e-3f) --last;
      ASSERT_GT(last, std::size_t(SinkRecorder::kRate)) << "too little was heard";
      // Silences are judged up to 10 ms before the last sounding sample: the
      // stretcher's tail decays there, into silence of its own.
      ToneFigures f = measureTone(run.recorded, 0.5, 440.0, 1.5, 0, last - SinkRecorder::kRate / 100);
      // A cut is the step from the last sounding sample to silence: the last
      // 150 ms are judged on past it for their clicks.
      const std::size_t to = std::min(left.size(), last + SinkRecorder::kRate / 100);
      const ToneFigures end = measureTone(run.recorded, 0.5, 440.0, 1.5, last - SinkRecorder::kRate * 3 / 20, to);
      f.clicks.insert(f.clicks.end(), end.clicks.begin(), end.clicks.end());
      f.worstRatio = std::max(f.worstRatio, end.worstRatio);
      const double seconds = soundingSeconds(left);
      std::printf("[ measured ] rate %s, pass %d: %.3f s of %.3f s, %s\n", rate, pass + 1, seconds, expectedSeconds,
                  describe(f, run.recorded.rate).c_str());
      if (!best || f.silences.size() + f.clicks.size() < best->silences.size() + best->clicks.size()) {
        best = f;
        heardSeconds = seconds;
      }
    }
    EXPECT_NEAR(heardSeconds, expectedSeconds, 0.05);
    EXPECT_LT(best->worstRatio, 1.5) << describe(*best, SinkRecorder::kRate);
    EXPECT_TRUE(best->silences.empty()) << describe(*best, SinkRecorder::kRate);
  }
}

TEST_F(WineVaplay, PlaysFlacThroughTheSystemsGraph) {
  DWORD status = 0;
  const Correlation c = bestOfThree(testFile("sweep.flac"), testFile("sweep.wav"), status);
  if (status == 4) GTEST_SKIP() << "Wine's graph has no decoder for FLAC here (GStreamer's flac plug-in)";
  ASSERT_EQ(status, 0u);
  EXPECT_GE(c.peak, 0.95);
}

// Wine 8's graph takes a rate without passing it on: vaplay.exe says so
// once and reports the rate it really played. A graph that passes it on
// plays it, without a word.
TEST_F(WineVaplay, SaysWhereTheSystemsGraphCannotChangeTheRate) {
  std::string out, err;
  const DWORD status = runVaplay(testFile("sweep.flac") + " --rate 1.5", &out, &err);
  if (status == 4) GTEST_SKIP() << "Wine's graph has no decoder for FLAC here (GStreamer's flac plug-in)";
  ASSERT_EQ(status, 0u) << err;
  const std::string refusal = "vaplay: the system's graph cannot change the rate; play a WAV file for rates\n";
  const bool refused = err.find(refusal) != std::string::npos;
  std::printf("[ measured ] the system's graph %s\n", refused ? "cannot change the rate" : "plays rate 1.5");
  if (refused) {
    EXPECT_EQ(err, refusal);
    EXPECT_NE(out.find("at rate 1.00;"), std::string::npos) << out;
  } else {
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("at rate 1.50;"), std::string::npos) << out;
  }
}

TEST_F(WineVaplay, ErrorsEndWithTheSameStatusesAsOnLinux) {
  struct Case {
    const char* name;
    std::string args;
    DWORD status;
  };
  const std::vector<Case> cases = {
      {"missing file", testFile("missing.wav"), 4},
      {"a file no one decodes", testFile("CTestTestfile.cmake"), 4},
      {"rate out of range", testFile("tone.wav") + " --rate 4", 2},
      {"unknown option", testFile("tone.wav") + " --loud", 2},
      {"--output, which needs the Linux build's virtual device", testFile("tone.wav") + " --output x.wav", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(runVaplay(c.args), c.status) << c.name;
}
