// vaplay as a user runs it: each sample format played into a WAV file
// through the virtual device, a start position, rate 1.5, the file sox
// reads, PulseAudio's null sink, and every error a user can meet.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EndToEnd.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "TransportAnalysis.h"
#include "Wave.h"
#include "WaveBytes.h"
#include "WaveSourceFilter.h"

using namespace va::test;

namespace {

// Runs the vaplay program as a separate process on short WAV files made for each case, and judges
// it only by what a user could see: the exit status, the text it prints and the WAV file or
// recording it leaves. The playing tests save a signal, run the program, check its status, and
// only then read the output, because a failed ASSERT ends the test before missing or partial audio
// is compared. Tests that need keys, job control or a live status line go through onTerminal,
// which gives the program a pseudo-terminal and returns everything shown on it.
std::size_t lineCount(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

struct FormatCase {
  const char* name;
  SampleFormat format;
  unsigned rate, channels;
  // Speaker mask, one bit per channel: 0x3F sets six bits for the six channels of 5.1, 0x3 sets
  // two for stereo. The rows with 0 give no speaker layout.
  DWORD mask;
};

// Every case reuses the same two file names, so each run has to replace the output of the run
// before it. The status is asserted before that output is read; otherwise a failed run could be
// judged by the previous format's file.
TEST(Vaplay, EverySampleFormatPlaysSampleExact) {
  const std::vector<FormatCase> cases = {
      {"PCM 16-bit stereo", SampleFormat::Pcm16, 44100, 2, 0},
      {"PCM 24-bit stereo", SampleFormat::Pcm24, 48000, 2, 0},
      {"PCM 32-bit stereo", SampleFormat::Pcm32, 48000, 2, 0},
      {"float 32-bit stereo", SampleFormat::Float32, 48000, 2, 0},
      {"extensible PCM 24-bit 5.1", SampleFormat::Pcm24, 48000, 6, 0x3F},
      {"extensible float 32-bit stereo", SampleFormat::Float32, 44100, 2, 0x3},
  };
  const std::string dir = scratchDir("formats");
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A quarter of a second per format: 44100 / 4 is 11025 frames, 48000 / 4 is 12000.
    const TestWave wave = makeTestWave(c.format, c.rate, c.channels, c.rate / 4, c.mask);
    const std::string in = dir + "/in.wav", out = dir + "/out.wav";
    saveWave(in, wave);
    const RunResult run = runVaplay({in, "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(out);
    // The format block must come back the same as well as the samples. Audio converted to another
    // format on the way would fail here even if it sounded alike.
    EXPECT_EQ(played.format, wave.format);
    EXPECT_TRUE(playedExactly(played.audio, wave.audio, played.format));
  }
}

// Kept apart from the other formats because silence in unsigned 8-bit PCM is 0x80, not 0. The last
// argument of playedExactly passes that value, so that silence around the signal is recognised.
TEST(Vaplay, EightBitPcmPlaysSampleExact) {
  const std::string dir = scratchDir("pcm8");
  const TestWave wave = makeTestWave(SampleFormat::Pcm8, 22050, 1, 22050 / 4);
  saveWave(dir + "/in.wav", wave);
  const RunResult run = runVaplay({dir + "/in.wav", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(playedExactly(readWaveContents(dir + "/out.wav").audio, wave.audio, wave.format, 0x80));
}

TEST(Vaplay, StartPositionPlaysFromThere) {
  const std::string dir = scratchDir("start");
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, 44100, 2, 2 * 44100);
  saveWave(dir + "/in.wav", wave);
  const RunResult run = runVaplay({dir + "/in.wav", "--start", "1.0", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  // One second of 16-bit stereo is 44100 frames of 4 bytes, so the expected audio begins 176400
  // bytes into the data and is exactly the second half of the two-second file.
  const std::vector<BYTE> tail(wave.audio.begin() + 44100 * 4, wave.audio.end());
  EXPECT_TRUE(playedExactly(readWaveContents(dir + "/out.wav").audio, tail, wave.format));
}

// Checks the two halves of time stretching separately: the length must shrink from 3 s to 2 s,
// while the tone stays at 1000 Hz. Merely playing the samples faster would give the right length
// but a tone of 1500 Hz.
TEST(Vaplay, RateOneAndAHalfShortensAndKeepsThePitch) {
  const std::string dir = scratchDir("rate");
  const unsigned rate = 48000;
  const TestWave wave = makeToneWave(1000.0, rate, 2, 3 * rate);
  saveWave(dir + "/in.wav", wave);
  const RunResult run = runVaplay({dir + "/in.wav", "--rate", "1.5", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Wave played = readWav(dir + "/out.wav");
  const std::size_t frames = soundingFrames(readWaveContents(dir + "/out.wav").audio, wave.blockAlign);
  const double seconds = double(frames) / rate;
  EXPECT_NEAR(seconds, 3.0 / 1.5, 0.020);
  // One second of sound from 0.25 s on (frames 12000 to 60000 of about 96000), so that neither the
  // start nor the end of the playback enters the frequency measurement.
  const auto left = played.slice(rate / 4, rate).channel(0);
  const double hz = toneFrequency(left, rate);
  std::printf("rate 1.5: %.4f s of sound from 3 s, tone at %.3f Hz from 1000 Hz\n", seconds, hz);
  EXPECT_NEAR(hz, 1000.0, 1.0);
}

// A steady tone at every rate but 1.0: the ring never runs dry at the start
// (the stretched audio of a sample may be twice the sample, and once made
// the ring a sample's own size would have it drain first), the sound starts
// and ends without a step beyond the tone's own, and it lasts as long as
// the file at that rate: the stretcher's last audio is played to its end.
TEST(Vaplay, StretchedPlaybackStartsWithoutABreakAndPlaysToItsEnd) {
  // The 72000 frames last 1.5 s, so a run should sound for 1.5 / speed seconds: 3 s at rate 0.5,
  // 0.75 s at rate 2. Those figures are the base of the length limits below.
  const std::string dir = scratchDir("stretched");
  const unsigned rate = 48000;
  const double hz = 440.0;
  // 660 whole waves: the file itself ends at a zero crossing.
  const TestWave wave = makeToneWave(hz, rate, 2, 3 * rate / 2);
  saveWave(dir + "/in.wav", wave);
  for (const double speed : {0.5, 0.75, 1.25, 1.5, 2.0}) {
    SCOPED_TRACE("rate " + std::to_string(speed));
    const RunResult run = runVaplay({dir + "/in.wav", "--rate", std::to_string(speed), "--output", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The program's own count of breaks comes first: an underrun filled with silence shows up in
    // the summary, whatever the measurements of the written file say.
    EXPECT_NE(run.out.find("breaks 0, silence for gaps 0 ms"), std::string::npos) << run.out;
    const Wave played = readWav(dir + "/out.wav");
    const std::vector<float> left = played.channel(0);
    ASSERT_FALSE(left.empty());
    const ToneFigures f = measureTone(played, 0.5, hz);
    // From silence before the first sample and to silence after the last.
    const double edge = std::max(std::fabs(left.front()), std::fabs(left.back()));
    const double seconds = double(soundingFrames(readWaveContents(dir + "/out.wav").audio, 4)) / rate;
    std::printf("[ measured ] rate %.2f: %.4f s of sound for %.4f s; %s, edges %.2f x the tone's step\n", speed,
                seconds, 1.5 / speed, describe(f, rate).c_str(), edge / f.ownStep);
    // The largest sample-to-sample step is compared with the largest one the pure tone makes
    // itself. A splice in mid-wave jumps further than that; the factor 1.5 leaves room for the
    // stretcher's small deviations.
    EXPECT_LT(f.worstRatio, 1.5) << describe(f, rate);
    EXPECT_LT(edge, 1.5 * f.ownStep);
    // No gap and no dip up to the last grains, which the file's end fills
    // partly with the silence after it.
    const ToneFigures steady = measureTone(played, 0.5, hz, 1.5, 0, std::size_t((1.5 / speed - 0.02) * rate));
    // The range stops 20 ms before the nominal end. At rate 0.5 that is 2.98 s, or frame 143040 of
    // 144000. Without the cut, the fading last grains would count as a dip.
    EXPECT_TRUE(steady.silences.empty() && steady.dips.empty()) << describe(steady, rate);
    // All of it, and the grains around its last frame decaying after it.
    EXPECT_GE(seconds, 1.5 / speed - 0.001);
    EXPECT_LE(seconds, 1.5 / speed + 0.015);
  }
}

// Uses sox as an independent reader, so an output header that only the project's own reader
// understands would fail here. The raw samples are requested in the input's encoding, 16-bit
// signed little-endian, which allows a byte-for-byte comparison.
TEST(Vaplay, OutputIsAWaveFileSoxReads) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed (./va setup installs it)";
  const std::string dir = scratchDir("sox");
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, 48000, 2, 48000 / 2);
  saveWave(dir + "/in.wav", wave);
  ASSERT_EQ(runVaplay({dir + "/in.wav", "--output", dir + "/out.wav"}).status, 0);
  ASSERT_EQ(std::system(("sox " + dir + "/out.wav -t raw -e signed-integer -b 16 -L " + dir + "/out.raw").c_str()), 0);
  std::ifstream raw(dir + "/out.raw", std::ios::binary);
  const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(playedExactly(bytes, wave.audio, wave.format));
}

// The recorder must be running before vaplay starts and stop after it ends, so the recording holds
// the whole signal at an unknown offset. The cross-correlation finds that offset and the likeness
// together, which is why no exact start time is needed.
TEST(Vaplay, PlaysThroughPulseAudioIntoTheNullSink) {
  VA_REQUIRE_SOUND_SERVER();
  const std::string dir = scratchDir("pulse");
  // The file is made at the recorder's rate, so that both signals have the same frame spacing and
  // can be correlated directly.
  const unsigned rate = SinkRecorder::kRate;
  const TestWave wave = makeTestWave(SampleFormat::Float32, rate, 2, rate * 3 / 2);
  saveWave(dir + "/in.wav", wave);
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  const RunResult run = runVaplay({dir + "/in.wav"});
  // Stopped before the status is asserted, because a failed ASSERT leaves the test at once.
  const Wave recorded = recorder.stop();
  ASSERT_EQ(run.status, 0) << run.err;
  const Wave reference = readWav(dir + "/in.wav");
  const Correlation c = crossCorrelate(reference.channel(0), recorded.channel(0));
  std::printf("null sink recording against the file: correlation peak %.5f at lag %ld frames\n", c.peak, c.lag);
  EXPECT_GE(c.peak, 0.99) << "lag " << c.lag;
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  // Passed to runVaplay as its second argument. Here it is empty or a variable assignment; the
  // test that cuts the file short passes a whole background command the same way.
  std::string environment;
  int status;
  // Pieces of the message that must all be found in the error text, in any order. They are pieces
  // because the full line contains the scratch directory's path.
  std::vector<std::string> says;
};

// Fixes the meaning of the exit statuses: 2 for a command line that cannot be accepted, 3 for no
// sound server, 4 for an input that cannot be played from the place asked for, 1 for an output
// that cannot be written. Changing a status or a message text in the program means changing its
// row here.
TEST(Vaplay, ErrorsAUserCanMeetGiveOneLineAndAStatus) {
  const std::string dir = scratchDir("errors");
  {
    std::ofstream(dir + "/text.wav") << "hello, this is no wave file\n";
  }
  // A valid header and format chunk with no data chunk after it, so the refusal has to come from
  // the missing data and not from a broken header.
  WaveBytes::riff().chunk("fmt ", waveFormatEx(1, 2, 44100, 16)).fixRiffSize().save(dir + "/nodata.wav");
  WaveBytes mp3Format;
  // The fields of a WAVEFORMATEX in file order: tag, channels, samples per second, bytes per
  // second, block size, bits per sample and a zero count of extra bytes, 18 bytes in all.
  mp3Format.u16(WAVE_FORMAT_MPEGLAYER3).u16(2).u32(44100).u32(16000).u16(1).u16(0).u16(0);
  WaveBytes::riff().chunk("fmt ", mp3Format.data()).chunk("data", std::vector<BYTE>(400, 1)).fixRiffSize()
      .save(dir + "/mp3.wav");
  // 4800 frames at 48 kHz last 0.1 s, so the row that starts at 0:01 lies well past the end.
  saveWave(dir + "/good.wav", makeTestWave(SampleFormat::Pcm16, 48000, 2, 4800));

  const std::vector<ErrorCase> cases = {
      {"missing file", {dir + "/missing.wav"}, "", 4, {"vaplay: ", "missing.wav: no such file"}},
      {"a directory", {dir}, "", 4, {"is a directory"}},
      {"not a wave file", {dir + "/text.wav"}, "", 4, {"is not a WAVE file (it has no RIFF header) nor a sound file libsndfile reads"}},
      {"no data", {dir + "/nodata.wav"}, "", 4, {"is not a playable WAVE file: it has no data chunk"}},
      {"MPEG audio", {dir + "/mp3.wav", "--output", dir + "/o.wav"}, "", 4,
       {"the renderer refuses the format of", "MPEG layer 3"}},
      {"no sound server", {dir + "/good.wav"}, "PULSE_SERVER=unix:" + dir + "/no-server", 3,
       {"vaplay: no sound server found (PulseAudio): use --output FILE.wav to play into a file"}},
      {"rate out of range", {dir + "/good.wav", "--rate", "4"}, "", 2, {"--rate must lie between 0.5 and 2"}},
      {"unknown option", {dir + "/good.wav", "--loud"}, "", 2, {"unknown option --loud"}},
      {"the system's graph, which Linux has not", {dir + "/good.wav", "--system-graph", "--output", dir + "/o.wav"}, "",
       2, {"only the Windows build has"}},
      {"no file", {}, "", 2, {"no file given"}},
      {"a start in hexadecimal", {dir + "/good.wav", "--start", "0x10"}, "", 2, {"--start takes seconds"}},
      {"a start past the end", {dir + "/good.wav", "--start=0:01", "--output", dir + "/late.wav"}, "", 4,
       {"lies at or past the end of"}},
      {"output not writable", {dir + "/good.wav", "--output", dir + "/missing/o.wav"}, "", 1, {"cannot write"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = runVaplay(c.args, c.environment);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Counts line ends, so the message must finish with a newline and nothing may follow it, such
    // as a second error or a usage text.
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    for (const auto& text : c.says) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
  }
}

TEST(Vaplay, UnreadableFileSaysSo) {
  // Root may open a file whatever its mode bits say, so the error expected here could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads every file";
  const std::string dir = scratchDir("unreadable");
  saveWave(dir + "/locked.wav", makeTestWave(SampleFormat::Pcm16, 48000, 2, 480));
  chmod((dir + "/locked.wav").c_str(), 0);
  // No output file is named, yet status 4 is expected: the unreadable file has to be reported even
  // where a missing sound server would give status 3.
  const RunResult run = runVaplay({dir + "/locked.wav"});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("cannot be read: Permission denied"), std::string::npos) << run.err;
}

// The failure arises in the middle of playback, after the file was opened and found good. That is
// why the status is 1 and not the 4 of a file refused at the start.
TEST(Vaplay, FileCutShortWhilePlayingEndsWithTheErrorsName) {
  const std::string dir = scratchDir("cut");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 48000, 2, 3 * 48000));
  // The file loses all but its first 0.2 s once vaplay has opened it (it
  // makes its output file, under a temporary name, after that) and played a
  // little.
  const std::string cut = "(while [ -z \"$(ls " + dir + "/out.wav.*.part 2>/dev/null)\" ]; do sleep 0.02; done; " +
                          "sleep 0.3; truncate -s 38444 " + dir + "/in.wav) &";
  // The background command waits for the temporary output file to appear, sleeps 0.3 s and then
  // truncates the input. 38444 bytes are a 44-byte header and 9600 frames of 4 bytes, or 0.2 s at
  // 48 kHz. The input is 3 s long, so much of it is still to be read at that moment.
  const RunResult run = runVaplay({dir + "/in.wav", "--output", dir + "/out.wav"}, cut);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lineCount(run.err), 1u) << run.err;
  EXPECT_NE(run.err.find("vaplay: playback failed: VFW_E_FILE_TOO_SHORT (0x80040243)"), std::string::npos) << run.err;
}

TEST(Vaplay, PropertiesShowThePageTextAndTheSwitchSetWhileStopped) {
  const std::string dir = scratchDir("properties");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 44100, 2, 4410));
  const std::string page = "MEDIASUBTYPE_PCM\nChannels: 2\nBits: 16\nFrequency: 44100\nFormatTag: 1\n";
  for (const bool on : {false, true}) {
    std::vector<std::string> args{dir + "/in.wav", "--properties", "--output", dir + "/out.wav"};
    if (on) args.push_back("--render-when-paused");
    const RunResult run = runVaplay(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole standard output is compared, so this mode may print nothing besides the page and
    // the switch, not even the playback summary.
    EXPECT_EQ(run.out, page + "Render when paused: " + (on ? "on" : "off") + "\n");
  }
}

TEST(Vaplay, StatsOnceASecondAsNameValueAndASummaryAtTheEnd) {
  const std::string dir = scratchDir("stats");
  // 110250 frames last 2.5 s, long enough for two statistics lines at one per second. The summary
  // at the end checks the same length as 0:02.5.
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 44100, 2, 44100 * 5 / 2));
  const RunResult run = runVaplay({dir + "/in.wav", "--stats", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> statLines;
  std::string line, last;
  while (std::getline(lines, line)) {
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. Other lines are not parsed, but each one still replaces `last`, which ends up
    // holding the summary.
    if (line.rfind("time=", 0) == 0) statLines.push_back(line);
    last = line;
  }
  ASSERT_GE(statLines.size(), 2u) << run.out;
  for (const std::string& l : statLines) {
    std::map<std::string, std::string> values;
    std::istringstream pairs(l);
    std::string pair;
    while (pairs >> pair) {
      const auto equals = pair.find('=');
      // A field without an equals sign ends the test here; with npos, the substr calls below would
      // store the whole field as both name and value.
      ASSERT_NE(equals, std::string::npos) << l;
      values[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    for (const char* name : {"time", "BREAK_COUNT", "SLAVE_MODE", "SILENCE_DUR", "LAST_BUFFER_DUR", "DISCONTINUITIES",
                             "SLAVE_ACCUMERROR", "BUFFERFULLNESS"})
      EXPECT_EQ(values.count(name), 1u) << name << " in " << l;
    EXPECT_EQ(values["BREAK_COUNT"], "0") << l;
    EXPECT_EQ(values["LAST_BUFFER_DUR"], "80") << "the wave source's samples are 80 ms: " << l;
    EXPECT_EQ(values["DISCONTINUITIES"], "1") << l;
    EXPECT_GT(std::stoi(values["BUFFERFULLNESS"]), 0) << "audio is queued while it plays: " << l;
  }
  EXPECT_EQ(last, "vaplay: played 0:02.5 (0:00.0 to 0:02.5 of 0:02.5) at rate 1.00; breaks 0, silence for gaps 0 ms, "
                  "discontinuities 1");
}

// script(1) supplies the terminal that makes vaplay draw its status line. Its -e option hands on
// vaplay's exit status, so the result of std::system also covers the playback. Standard input is
// /dev/null, so no keys arrive.
TEST(Vaplay, StatusLineOnATerminalShowsTheRingAndTheBreaks) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give vaplay a terminal";
  const std::string dir = scratchDir("status");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 44100, 2, 44100));
  const std::string command = "script -qec '" + vaplayPath() + " " + dir + "/in.wav --output " + dir +
                              "/out.wav' /dev/null </dev/null >" + dir + "/tty 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir + "/tty", std::ios::binary);
  const std::string tty{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(tty.find("rate 1.00  volume 0 dB  ring "), std::string::npos) << tty;
  EXPECT_NE(tty.find("%  breaks 0"), std::string::npos) << tty;
}

// Reads in binary so that audio files can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program on a terminal of its own (a pseudo-terminal of `columns`
// columns) with keys typed into it at given times; what the terminal showed
// and the exit status.
struct TypedKeys {
  // Milliseconds since the program was started. Entries must be in ascending order, because only
  // the next untyped one is looked at: an early entry behind a late one waits for it.
  int atMs;
  std::string keys;
};
struct TerminalRun {
  std::string shown;
  // Stays -1 if the process could not be started or was ended by a signal; only a normal exit sets
  // it.
  int status = -1;
};
// One loop both types and reads: it sends the keys that are due, waits up to 20 ms for output and
// collects it, until the terminal closes. Reading all the time also matters to the program, which
// would block once the terminal's buffer was full. argv[0] must be a full path, because execv does
// not search PATH.
TerminalRun onTerminal(const std::vector<std::string>& argv, const std::vector<TypedKeys>& typed = {},
                       unsigned short columns = 80) {
  // Set before the fork, so the program finds the right width from its first query on.
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  int fd = -1;
  const pid_t child = forkpty(&fd, nullptr, nullptr, &size);
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  TerminalRun run;
  if (child < 0) return run;
  const auto started = std::chrono::steady_clock::now();
  std::size_t next = 0;
  while (true) {
    const int elapsed = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    while (next < typed.size() && typed[next].atMs <= elapsed) {
      if (write(fd, typed[next].keys.data(), typed[next].keys.size()) < 0) break;
      ++next;
    }
    // A program that hangs is killed after a minute. The loop is not left here: the closing
    // terminal ends the read below, and the process is still waited for.
    if (elapsed > 60000) kill(child, SIGKILL);
    pollfd out{fd, POLLIN, 0};
    // On a timeout the loop starts again, so keys are typed within about 20 ms of their time even
    // while the program shows nothing.
    if (poll(&out, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;  // the terminal's last process has gone
    run.shown.append(buffer, std::size_t(got));
  }
  close(fd);
  int status = 0;
  // Waiting also removes the finished child from the process table. It comes after the close, so a
  // program still attached to the terminal is hung up first.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// An interactive shell with job control running `commands`.
TerminalRun inInteractiveShell(const std::string& commands) {
  // -i turns on job control, which bash leaves off for a plain -c command. The other two options
  // keep the user's own start-up files from changing prompts or output.
  return onTerminal({"/bin/bash", "--norc", "--noprofile", "-i", "-c", commands});
}

TEST(Vaplay, OutputOntoTheFileBeingPlayedIsRefusedAndTheFileKept) {
  const std::string dir = scratchDir("output_onto_input");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 8000, 1, 800));
  const std::string before = readText(dir + "/in.wav");
  ASSERT_EQ(symlink((dir + "/in.wav").c_str(), (dir + "/link.wav").c_str()), 0);
  // The same file under three names: its own path, a symbolic link and a path with an extra "./".
  // Comparing the path strings would catch only the first.
  for (const std::string output : {dir + "/in.wav", dir + "/link.wav", dir + "/./in.wav"}) {
    SCOPED_TRACE(output);
    const RunResult run = runVaplay({dir + "/in.wav", "--output", output});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is the file being played"), std::string::npos) << run.err;
    EXPECT_TRUE(readText(dir + "/in.wav") == before) << "the file played was changed";
  }
  // A failed run leaves no output file, nor its temporary one.
  EXPECT_EQ(runVaplay({dir + "/in.wav", "--start", "5", "--output", dir + "/out.wav"}).status, 4);
  // The start at 5 s lies past the end of the 0.1 s file, so that run failed. Each comparison adds
  // 0 or 1, which makes `left` the number of entries besides the input and its link.
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left += entry.path().filename() != "in.wav" &&
                                                                          entry.path().filename() != "link.wav";
  EXPECT_EQ(left, 0u);
}

// A redirected file can be sought in, a pipe cannot, so the two commands test different ways of
// reading. In the pipeline the shell reports the status of its last command, which is vaplay.
TEST(Vaplay, StandardInputPlaysAsAFileOrAPipe) {
  const std::string dir = scratchDir("standard_input");
  const TestWave wave = makeTestWave(SampleFormat::Pcm16, 8000, 1, 4000);
  saveWave(dir + "/in.wav", wave);
  const std::string play = vaplayPath() + " - --output " + dir + "/out.wav";
  for (const std::string& command : {play + " < " + dir + "/in.wav", "cat " + dir + "/in.wav | " + play}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(playedExactly(readWaveContents(dir + "/out.wav").audio, wave.audio, wave.format));
  }
}

TEST(Vaplay, CommandLineHabitsAreTaken) {
  const std::string dir = scratchDir("habits");
  // 28000 frames at 8 kHz last 3.5 s. Starting at 3 s leaves 0.5 s, and 90 % of the length is 3.15
  // s, shown as 0:03.2. The summary counts time in the file, so it says 0:00.5 at rate 1.5 too,
  // although that takes only a third of a second to hear.
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 8000, 1, 8000 * 7 / 2));
  const RunResult version = runVaplay({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("vaplay ", 0), 0u) << version.out;
  EXPECT_EQ(runVaplay({"-V"}).out, version.out);
  struct Habit {
    std::vector<std::string> args;
    std::string summary;
  };
  const std::vector<Habit> cases = {
      {{"--start", "0:03"}, "played 0:00.5 (0:03.0 to 0:03.5 of 0:03.5) at rate 1.00"},
      {{"--start=0:00:03.0", "--rate=1.5"}, "played 0:00.5 (0:03.0 to 0:03.5 of 0:03.5) at rate 1.50"},
      {{"--start", "3", "--volume=-6"}, "(0:03.0 to 0:03.5 of 0:03.5)"},
      {{"--start=90%"}, "(0:03.2 to 0:03.5 of 0:03.5)"},
  };
  for (const Habit& c : cases) {
    std::vector<std::string> args{dir + "/in.wav", "--output", dir + "/out.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The first three arguments are the same in every case, so index 3 is the first one the case
    // itself adds.
    SCOPED_TRACE(args[3]);
    const RunResult run = runVaplay(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
  }
}

// An interactive shell with job control, on a terminal of script(1)'s.
std::string inInteractiveShell(const std::string& commands, const std::string& dir, const std::string& keys = "") {
  const std::string script = dir + "/commands.sh";
  std::ofstream(script) << commands << "\n";
  const std::string input = keys.empty() ? "</dev/null" : "< <(sleep 0.7; printf '" + keys + "')";
  const std::string command = "bash -c \"script -qec 'bash --norc --noprofile -i " + script + "' /dev/null " + input +
                              " >" + dir + "/tty 2>&1\"";
  std::system(command.c_str());
  return readText(dir + "/tty");
}

TEST(Vaplay, PlaysInTheBackgroundOfAnInteractiveShellAndEndsOnSignals) {
  const std::string dir = scratchDir("background");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 8000, 1, 8000));
  const std::string vaplay = vaplayPath() + " " + dir + "/in.wav --output " + dir + "/out.wav";
  // The first run ends by itself, the others are signalled after 0.5 s of a one-second file. The
  // shell reports 128 plus the signal's number: 143 for TERM (15), 129 for HUP (1).
  const std::string tty = inInteractiveShell(vaplay + " & wait $!; echo STATUS=$?; " + vaplay +
                                             " & sleep 0.5; kill -TERM $!; wait $!; echo STATUS=$?; " + vaplay +
                                             " & sleep 0.5; kill -HUP $!; wait $!; echo STATUS=$?")
                              .shown;
  EXPECT_NE(tty.find("STATUS=0"), std::string::npos) << tty;
  EXPECT_NE(tty.find("STATUS=143"), std::string::npos) << tty;
  EXPECT_NE(tty.find("STATUS=129"), std::string::npos) << tty;
  // With job control, the system may stop a background process that reads from the terminal or
  // changes its settings. The shell would then report it as Stopped, and the sound would halt.
  EXPECT_EQ(tty.find("Stopped"), std::string::npos) << tty;
  // The ends by a signal have their summary too.
  std::size_t summaries = 0;
  for (std::size_t at = 0; (at = tty.find("vaplay: played ", at)) != std::string::npos; ++at) ++summaries;
  EXPECT_EQ(summaries, 3u) << tty;
}

TEST(Vaplay, CtrlZAndFgGiveTheKeysBack) {
  const std::string dir = scratchDir("suspend");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 8000, 1, 8000 * 20));
  // Stopped by Ctrl-Z, brought back with fg, then quit with q.
  const TerminalRun run = onTerminal({"/bin/bash", "--norc", "--noprofile", "-i"},
                                     {{300, vaplayPath() + " " + dir + "/in.wav --output " + dir + "/out.wav\n"},
                                      {1500, "\x1a"}, {2000, "fg\n"}, {3000, "q"}, {3500, "echo STATUS=$?; exit\n"}});
  EXPECT_NE(run.shown.find("Stopped"), std::string::npos) << run.shown;
  // The terminal also echoes the typed command, but that reads STATUS=$?, so only the shell's
  // answer can match.
  EXPECT_NE(run.shown.find("STATUS=0"), std::string::npos) << run.shown;
  // q was read at once after fg: the file was quit within its first 10 s.
  EXPECT_NE(run.shown.find(" to 0:0"), std::string::npos) << run.shown;
}

// The expected rates follow from the keys: 1.00 goes to 1.25 with }, to 1.35 with ] and back to
// 1.25 with [. Backspace restores 1.00 and { lowers it to 0.75, the rate in the summary. The
// groups are spaced in time so that a status line is drawn in each state before the next keys
// change it.
TEST(Vaplay, KeysPauseMuteChangeTheRateAndQuitOnANarrowTerminal) {
  const std::string dir = scratchDir("keys");
  saveWave(dir + "/in.wav", makeTestWave(SampleFormat::Pcm16, 8000, 1, 8000 * 20));
  // m mutes, } and ] make 1.35, [ takes 0.1 off again, 9 lowers the volume,
  // p pauses and resumes, Backspace and { then give 0.75, Esc quits.
  const TerminalRun run = onTerminal({vaplayPath(), dir + "/in.wav", "--output", dir + "/out.wav"},
                                     {{800, "m}]9["}, {1400, "p"}, {1800, "p\x7f{"}, {2400, "\x1b"}}, 60);
  EXPECT_EQ(run.status, 0) << run.shown;
  EXPECT_NE(run.shown.find("rate 1.25  volume -1 dB (muted)"), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("0:20.0 [paused]  rate 1.25"), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("at rate 0.75"), std::string::npos) << run.shown;
  // Every status line fits in 59 columns (the ring's part is cut).
  std::size_t lines = 0;
  // Each status line is followed by the escape sequence that erases the rest of the row. The text
  // between the last carriage return or newline and that sequence is the line as drawn; pieces
  // without the file's length are something else and are passed over.
  for (std::size_t from = 0, to; (to = run.shown.find("\033[K", from)) != std::string::npos; from = to + 1) {
    const std::size_t start = run.shown.find_last_of("\r\n", to);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    const std::string line = run.shown.substr(first, to - first);
    if (line.find(" / 0:20.0") == std::string::npos) continue;
    ++lines;
    // One column less than the terminal's 60: a line that filled the row could wrap, and a
    // carriage return would then no longer lead back to its start.
    EXPECT_LE(line.size(), 59u) << line;
  }
  // Makes sure the width was really checked: if the status line's form changed, the loop would
  // skip everything and pass without a single comparison.
  EXPECT_GT(lines, 5u) << run.shown;
}
