/*
 * Runs a child program on a pseudo-terminal and collects what it writes. start() forks the child
 * and launches a reader thread that appends terminal output to _output under _lock;
 * waitForOutput() polls copies of that text, and type() writes to the same master descriptor.
 * wait() reaps the child, but the descriptor stays open until the destructor.
 */
#include "PtyProgram.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace va::test {

PtyProgram::~PtyProgram() {
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    waitpid(_pid, nullptr, 0);
  }
  _stop = true;
  // Joined before the close, so the reader never polls a closed descriptor; it notices _stop
  // within about 20 ms.
  if (_reader.joinable()) _reader.join();
  if (_master >= 0) close(_master);
}

std::string PtyProgram::start(const std::string& program, const std::vector<std::string>& args) {
  if (_pid > 0) return "a program runs on this terminal already";
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must not change after this loop.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // A size, so that a status line is not wrapped.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 160;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::string("forkpty failed: ") + std::strerror(errno);
  if (pid == 0) {
    execv(argv[0], argv.data());
    // A failed execv shows up only as status 127 from wait(); start() still returns an empty
    // string. _exit skips the exit handlers inherited from the test.
    _exit(127);
  }
  _pid = pid;
  _master = master;
  _reader = std::thread([this] { drain(); });
  return {};
}

void PtyProgram::drain() {
  char buffer[4096];
  while (!_stop) {
    pollfd in{_master, POLLIN, 0};
    if (poll(&in, 1, 20) <= 0) continue;
    const ssize_t n = read(_master, buffer, sizeof buffer);
    // EIO: the program has closed its side of the terminal.
    if (n <= 0) return;
    std::lock_guard lock(_lock);
    _output.append(buffer, std::size_t(n));
  }
}

bool PtyProgram::type(std::string_view keys) {
  if (_master < 0) return false;
  return write(_master, keys.data(), keys.size()) == ssize_t(keys.size());
}

bool PtyProgram::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    // Searches everything since start(), so text written earlier matches at once.
    if (output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int PtyProgram::wait(std::chrono::milliseconds timeout) {
  if (_pid <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == _pid) break;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
      _pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the pid may be reused, so the destructor must not signal it.
  _pid = -1;
  // What it wrote last is still to be read.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PtyProgram::output() const {
  std::lock_guard lock(_lock);
  return _output;
}

}  // namespace va::test
