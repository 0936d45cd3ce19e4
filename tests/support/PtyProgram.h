// Linux: a program run on a pseudo-terminal of its own, as a user runs it in
// a terminal, so that it reads keys (raw mode) and draws its status line.
// The test types keys into it and reads everything it wrote.
//
// Thread contract: one thread at a time; a reader thread of its own drains
// the terminal so that the program never blocks on its output.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace va::test {

// The keys as a terminal sends them.
namespace keys {
inline constexpr std::string_view space = " ";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view quit = "q";
}  // namespace keys

class PtyProgram {
 public:
  PtyProgram() = default;
  // Kills a program still running (SIGKILL) and reaps it.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Starts `program` with `args` on a new terminal; "" then, else why not.
  // The environment is the test's own (PULSE_SINK and the rest included).
  std::string start(const std::string& program, const std::vector<std::string>& args);
  // Types `keys`; false when the terminal is gone.
  bool type(std::string_view keys);
  // Waits until the program's output holds `text`; false after `timeout`.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);
  // Waits for the program to exit; its exit status, or -1 when it did not
  // exit within `timeout` (it is then killed) or ended by a signal.
  int wait(std::chrono::milliseconds timeout);
  std::string output() const;

 private:
  void drain();

  pid_t _pid = -1;
  int _master = -1;
  std::thread _reader;
  std::atomic<bool> _stop{false};
  mutable std::mutex _lock;  // guards _output
  std::string _output;
};

}  // namespace va::test
