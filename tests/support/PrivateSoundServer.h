// Linux: a PulseAudio server of one test's own, for tests that kill it or
// restart it while something plays. It is tools/pulse-env's server with its
// null sink "va_null", in a short folder of its own, so the shared server of
// the tests running beside it is never touched.
//
// Thread contract: one thread at a time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SoundServer.h"

namespace va::test {

class PrivateSoundServer {
 public:
  PrivateSoundServer();
  // Stops the server, removes its folder and gives the process back the
  // variables that useInThisProcess() changed.
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // Starts (or starts again, on the same socket) and waits until it answers;
  // "" then, else why not.
  std::string start();
  // SIGKILL, as a crash ends it; returns once the process has gone.
  void kill();
  // Waits until some client plays a stream into the server; false when none
  // does within the time.
  bool waitForPlayback(int timeoutMs) const;

  // PULSE_SERVER and the sink variables, for a command line ("A=1 B=2").
  std::string environment() const;
  // Points this process's PulseAudio clients (libpulse with no server name,
  // SinkRecorder) at the server. Call before any thread of the test runs.
  void useInThisProcess();

  static constexpr const char* kSink = "va_null";

 private:
  std::vector<std::pair<std::string, std::string>> variables() const;
  std::optional<pid_t> pid() const;

  std::string _dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

}  // namespace va::test

// A test that starts a server of its own runs where the other sound tests
// run: in ./va test's environment, which has pulseaudio installed.
#define VA_REQUIRE_OWN_SOUND_SERVER()                                                   \
  do {                                                                                \
    if (!::va::test::soundServerConfigured())                                         \
      GTEST_SKIP() << "no private sound server: run through ./va test "               \
                      "(or source tools/pulse-env; pulse_start DIR)";                 \
  } while (0)
