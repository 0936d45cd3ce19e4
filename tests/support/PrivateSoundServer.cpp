/*
 * Controls a sound server through the shell functions of tools/pulse-env and through what the
 * server leaves in its folder. The constructor only picks the folder's name; start() creates it
 * and runs the server, after which the pid file lets kill() find the process and variables() tells
 * clients where to connect. The destructor stops the server before it deletes the folder and
 * restores the environment.
 */
#include "PrivateSoundServer.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace va::test {

namespace {

// Gives the first line only, without its line break, and an empty string when the file cannot be
// opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// Alive and not yet a zombie: the daemon's parent is init, which reaps it
// only some time after it has died.
bool running(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold spaces or a closing parenthesis, so the last
  // one counts: in "42 (a) b) S 1" the state S stands two characters after it.
  const std::size_t end = stat.rfind(')');
  // A process that has gone has no stat file, and its empty text ends here.
  if (end == std::string::npos || end + 2 >= stat.size()) return false;
  const char state = stat[end + 2];
  return state != 'Z' && state != 'X';
}

// Runs a function of tools/pulse-env in a shell of its own.
int pulseEnv(const std::string& script, const std::string& dir) {
  // Inside the script $0 is the source folder and $1 is dir. The script and both paths stand in
  // single quotes, so none may contain one. Output is appended beside the folder, not in it.
  const std::string command = "bash -c 'source \"$0/tools/pulse-env\" && " + script + "' '" VA_SOURCE_DIR "' '" +
                              dir + "' </dev/null >>'" + dir + ".out' 2>&1";
  return std::system(command.c_str());
}

}  // namespace

PrivateSoundServer::PrivateSoundServer() {
  // With the process id, the counter keeps apart the servers of one program and of programs
  // running side by side.
  static std::atomic<int> count{0};
  // Socket paths are limited to 107 bytes: a short folder.
  _dir = (std::filesystem::temp_directory_path() /
          ("va_srv_" + std::to_string(getpid()) + "_" + std::to_string(++count)))
             .string();
}

PrivateSoundServer::~PrivateSoundServer() {
  pulseEnv("VA_PULSE_DIR=\"$1\" pulse_stop", _dir);
  std::error_code ec;
  std::filesystem::remove_all(_dir, ec);
  std::filesystem::remove(_dir + ".out", ec);
  for (const auto& [name, value] : _saved) {
    // A variable that was not set before is removed again, since an empty value is not the same to
    // a client.
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

std::string PrivateSoundServer::start() {
  std::filesystem::create_directories(_dir);
  if (pulseEnv("pulse_start \"$1\"", _dir) != 0)
    return "the private sound server in " + _dir + " did not start: " + readFile(_dir + ".out");
  return {};
}

void PrivateSoundServer::kill() {
  const std::optional<pid_t> server = pid();
  // Without a pid file there is nothing to kill.
  if (!server) return;
  ::kill(*server, SIGKILL);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The wait gives up after five seconds, even if the process is still there.
  while (running(*server) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool PrivateSoundServer::waitForPlayback(int timeoutMs) const {
  // The variables in front point this one command at the private server, whether or not the
  // process itself uses it.
  const std::string command = environment() + "pactl list short sink-inputs 2>/dev/null";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[256];
    // The short list has one line for each stream, so a first line is proof enough.
    const bool playing = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (playing) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> PrivateSoundServer::variables() const {
  return {{"PULSE_SERVER", "unix:" + _dir + "/runtime/pulse/native"},
          {"PULSE_SINK", kSink},
          {"PULSE_SOURCE", std::string(kSink) + ".monitor"},
          {"PULSE_CLIENTCONFIG", _dir + "/client.conf"},
          {"PULSE_COOKIE", _dir + "/home/cookie"}};
}

std::string PrivateSoundServer::environment() const {
  std::string text;
  // The space after each pair lets a command follow the text directly.
  for (const auto& [name, value] : variables()) text += name + "=" + value + " ";
  return text;
}

void PrivateSoundServer::useInThisProcess() {
  for (const auto& [name, value] : variables()) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    _saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::optional<pid_t> PrivateSoundServer::pid() const {
  const std::string text = readFile(_dir + "/runtime/pulse/pid");
  if (text.empty()) return std::nullopt;
  return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace va::test
