// What vaplay costs while it plays: a file of 60 s (or the seconds given as
// the first argument) at rate 1.0, played in real time into the virtual
// device's WAV output and, when a sound server answers, through PulseAudio.
// The figure is the whole player process's CPU time (user and system, all
// threads) over the wall time, as a share of one core.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Finds the folder the running executable sits in, so that main can start the vaplay beside it
// whatever the working directory is. readlink adds no terminating zero, so the string is built
// from the returned length; a failed call gives an empty path and the answer ".".
std::string programDirectory() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, length > 0 ? std::size_t(length) : 0);
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Writes the low bytes of value, least significant first, the order RIFF wants whatever the host's
// own: 48000 (0xBB80) in four bytes goes out as 80 BB 00 00.
void put(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xFF));
}

// 48 kHz 16-bit stereo music-like content: two tones and a slow sweep.
bool writeFile(const std::string& path, unsigned seconds) {
  // Each frame is two channels of two bytes, so 60 s makes 2,880,000 frames and 11,520,000 data
  // bytes.
  const std::uint32_t rate = 48000, frames = rate * seconds, bytes = frames * 4;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 gives the 36.
  put(out, 36 + bytes, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 2, 2);
  put(out, rate, 4);
  put(out, rate * 4, 4);
  put(out, 4, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, bytes, 4);
  std::vector<char> block;
  block.reserve(rate * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    // The sweep's phase grows with 5t², so its momentary frequency is 300 + 10t Hz, 900 Hz after a
    // minute. The amplitudes sum to 0.5, which keeps the samples well inside 16 bits.
    const double v = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * (300 + 5 * t) * t);
    const auto s = std::uint16_t(std::int16_t(std::lround(v * 32767)));
    for (int c = 0; c < 2; ++c) {
      block.push_back(char(s & 0xFF));
      block.push_back(char(s >> 8));
    }
    // Frames add 4 bytes each, so the block reaches exactly 192,000 bytes after one second and
    // never outgrows its reserve.
    if (block.size() >= rate * 4) {
      out.write(block.data(), std::streamsize(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), std::streamsize(block.size()));
  return bool(out);
}

struct Cost {
  int status = -1;
  double cpuSeconds = 0, wallSeconds = 0;
};

// Runs args[0] as a path, without a PATH search, and waits for it. A status of -1 stands for a
// failed fork or wait, or a child ended by a signal; 127 for a program that could not be started.
Cost runPlayer(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    // _exit skips the parent's exit handlers and stdio buffers, which the forked child holds
    // copies of.
    _exit(127);
  }
  Cost cost;
  int status = 0;
  rusage usage{};
  // wait4 hands back the usage of this one child, so the earlier player runs do not add to the
  // figure.
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return cost;
}

void report(const char* what, const Cost& cost, unsigned seconds) {
  if (cost.status != 0) {
    std::printf("%-34s vaplay exited with %d\n", what, cost.status);
    return;
  }
  // For example, 1.5 s of CPU over 60 s of wall time prints as 2.50 %.
  std::printf("%-34s %2u s file: %.3f s CPU in %.2f s = %.2f %% of one core\n", what, seconds, cost.cpuSeconds,
              cost.wallSeconds, 100.0 * cost.cpuSeconds / cost.wallSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned seconds = argc > 1 ? unsigned(std::atoi(argv[1])) : 60;
  const std::string dir = "/tmp/bench_vaplay_cpu_" + std::to_string(getpid());
  const std::string player = programDirectory() + "/vaplay";
  if (std::system(("mkdir -p " + dir).c_str()) != 0 || !writeFile(dir + "/in.wav", seconds)) {
    std::fprintf(stderr, "bench_vaplay_cpu: cannot write the test file in %s\n", dir.c_str());
    return 1;
  }
  report("virtual device into a WAV file", runPlayer({player, dir + "/in.wav", "--output", dir + "/out.wav"}), seconds);
  // Exit status 0 from the check is what counts as a server being there.
  if (runPlayer({player, "--check-sound-server"}).status == 0)
    report("PulseAudio", runPlayer({player, dir + "/in.wav"}), seconds);
  else
    std::printf("%-34s no sound server (source tools/pulse-env; pulse_start DIR)\n", "PulseAudio");
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
