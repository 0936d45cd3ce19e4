// Linux: a player driven by its keys on a terminal while the private sound
// server's null sink is recorded, as a user hears it: the recording, where in
// it each key was typed, the player's output and exit status. The analysis
// of the recording is TransportAnalysis's.
//
// Call VA_REQUIRE_SOUND_SERVER() first when recording the monitor, so that
// the player (started afterwards, with the test's environment) plays into
// the process's own sink.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Wave.h"

namespace va::test {

struct TimedKey {
  std::chrono::milliseconds at;  // after the player's first status line
  std::string_view key;          // keys:: in PtyProgram.h
  std::string label;             // what the report calls the action
};

struct KeyedRun {
  std::string problem;  // "" when the player ran and the recording was made
  int status = -1;      // the player's exit status
  std::string output;   // what it wrote on its terminal
  Wave recording;       // the sink's monitor (48000 Hz stereo float)
  // Where each key was typed, in frames of the recording.
  std::vector<std::size_t> keyFrames;
};

// Plays `program args...` on a terminal, records the sink's monitor from
// before its start to its exit, and types the keys at their times (a last
// key is expected to end the player, e.g. keys::quit).
KeyedRun playWithKeys(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<TimedKey>& keys);

// The same without a recording, for a player that writes what it plays into
// a file of its own (vaplay --output): keyFrames stay empty.
KeyedRun typeKeys(const std::string& program, const std::vector<std::string>& args, const std::vector<TimedKey>& keys);

}  // namespace va::test
