/*
 * Runs a player on a terminal, types keys at set times and collects its output and exit status,
 * optionally with a recording of the sink. Both entry points share one helper, which reports
 * failure through the result's problem text and notes when each key was typed.
 */
#include "KeyedPlayback.h"

#include <thread>

#include "PtyProgram.h"
#include "SinkRecorder.h"

namespace va::test {

namespace {

using Clock = std::chrono::steady_clock;

// The player's first status line starts with its position, "0:0".
constexpr std::string_view kPlaying = "0:0";
constexpr auto kStartLimit = std::chrono::seconds(20);

void run(PtyProgram& program, const std::string& path, const std::vector<std::string>& args,
         const std::vector<TimedKey>& keys, KeyedRun& result, std::vector<Clock::time_point>& typedAt) {
  if (std::string problem = program.start(path, args); !problem.empty()) {
    result.problem = problem;
    return;
  }
  if (!program.waitForOutput(kPlaying, kStartLimit)) {
    result.problem = "the player showed no status line: " + program.output();
    return;
  }
  const Clock::time_point playing = Clock::now();
  std::chrono::milliseconds last{0};
  for (const TimedKey& key : keys) {
    // Times count from the first status line, not from the previous key, so delays do not add up;
    // keys must be listed in ascending order.
    std::this_thread::sleep_until(playing + key.at);
    typedAt.push_back(Clock::now());
    program.type(key.key);
    last = key.at;
  }
  // The limit grows with the last key's time: a last key at 5 s gives 35 s.
  result.status = program.wait(last + std::chrono::seconds(30));
  result.output = program.output();
  if (result.status < 0) result.problem = "the player did not exit: " + result.output;
}

}  // namespace

KeyedRun playWithKeys(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<TimedKey>& keys) {
  KeyedRun result;
  SinkRecorder recorder;
  if (std::string problem = recorder.start(); !problem.empty()) {
    result.problem = "the sink cannot be recorded: " + problem;
    return result;
  }
  std::vector<Clock::time_point> typedAt;
  {
    // The scope destroys the player before the recording is stopped, also when the run failed
    // early.
    PtyProgram player;
    run(player, program, args, keys, result, typedAt);
  }
  try {
    result.recording = recorder.stop();
  } catch (const std::exception& e) {
    result.problem = e.what();
  }
  for (const Clock::time_point t : typedAt) {
    const double seconds = std::chrono::duration<double>(t - recorder.startedAt()).count();
    // A key typed 1.5 s into a 48000 Hz recording lands at frame 72000; a time before the
    // recording's start becomes frame 0.
    result.keyFrames.push_back(std::size_t(std::max(0.0, seconds) * SinkRecorder::kRate));
  }
  return result;
}

KeyedRun typeKeys(const std::string& program, const std::vector<std::string>& args, const std::vector<TimedKey>& keys) {
  KeyedRun result;
  std::vector<Clock::time_point> typedAt;
  PtyProgram player;
  run(player, program, args, keys, result, typedAt);
  return result;
}

}  // namespace va::test
