#include "MusicRender.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zarn_music {
namespace {

constexpr const char* kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// Reverb and chorus off: their tails would not stretch with the notes, and
// the ground truth is the notes. The gain keeps a band below full scale.
constexpr const char* kOptions = "-n -i -q -R 0 -C 0 -g 0.4 -r 48000 -O float -T raw";

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t h = 14695981039346656037ull) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

bool readRaw(const std::string& path, Stereo& s, std::size_t frames) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<float> interleaved;
  float x[2];
  while (in.read(reinterpret_cast<char*>(x), sizeof x)) interleaved.insert(interleaved.end(), x, x + 2);
  // The synthesiser stops at the last event's block: pad or cut to the length.
  interleaved.resize(frames * 2, 0.0f);
  s.left.resize(frames);
  s.right.resize(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    s.left[t] = interleaved[2 * t];
    s.right[t] = interleaved[2 * t + 1];
  }
  return true;
}

}  // namespace

std::string renderCache() {
  if (const char* dir = std::getenv("ZARN_MUSIC_CACHE")) return dir;
#ifdef ZARN_MUSIC_CACHE_DIR
  return ZARN_MUSIC_CACHE_DIR;
#else
  return (std::filesystem::temp_directory_path() / "zarn-music").string();
#endif
}

Stereo renderScore(const Score& score, double factor, std::string& why) {
  Stereo s;
  if (!std::filesystem::exists(kSoundfont)) {
    why = std::string("no soundfont at ") + kSoundfont + " (Debian package fluid-soundfont-gm)";
    return s;
  }
  const std::vector<std::uint8_t> midi = midiFileOf(score, factor);
  const std::string options(kOptions);
  const std::uint64_t key = fnv1a(std::vector<std::uint8_t>(options.begin(), options.end()), fnv1a(midi));
  char stem[64];
  std::snprintf(stem, sizeof stem, "%016llx", static_cast<unsigned long long>(key));
  const std::filesystem::path dir = renderCache();
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const std::string raw = (dir / (score.name + "-" + stem + ".f32")).string();
  const auto frames = static_cast<std::size_t>(std::llround(factor * score.lengthMs * kRate / 1000.0));
  if (std::filesystem::exists(raw) && readRaw(raw, s, frames)) return s;

  // Written under a name of this process first, so that a run beside this
  // one never reads half a file.
  const std::string mid = (dir / (std::string(stem) + "-" + std::to_string(getpid()) + ".mid")).string();
  const std::string part = raw + "." + std::to_string(getpid());
  {
    std::ofstream out(mid, std::ios::binary);
    out.write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
  }
  const std::string command = std::string("fluidsynth ") + kOptions + " -F '" + part + "' '" + kSoundfont + "' '" +
                              mid + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  std::filesystem::remove(mid, ignored);
  if (rc != 0 || !std::filesystem::exists(part)) {
    why = "fluidsynth failed or is missing (Debian package fluidsynth): " + command;
    std::filesystem::remove(part, ignored);
    return s;
  }
  std::filesystem::rename(part, raw, ignored);
  if (!readRaw(raw, s, frames)) why = "cannot read " + raw;
  return s;
}

}  // namespace zarn_music
