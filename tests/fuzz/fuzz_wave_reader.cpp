// The graph host's wave reader on any file: the chunk walk, the format block
// it hands to the pins, the text for messages, and reads of the audio.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WaveReader.h"

namespace {

// One scratch file per process, so that parallel fuzzers do not share it.
const std::string& scratchPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("va-fuzz-wave-" + std::to_string(getpid()) + ".wav")).string();
  return path;
}

void checkLayout(const va::host::WaveLayout& layout, std::uint64_t size) {
  // What the reader promises its callers.
  if (layout.format.size() < sizeof(WAVEFORMATEX)) __builtin_trap();
  if (layout.format.size() != sizeof(WAVEFORMATEX) + layout.wave().cbSize) __builtin_trap();
  if (layout.blockAlign() == 0 || layout.dataBytes % layout.blockAlign() != 0) __builtin_trap();
  if (layout.dataOffset > size || layout.dataBytes > size - layout.dataOffset) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  const va::host::WaveParse parsed = va::host::parseWave(in, size);
  if (!parsed) return 0;
  checkLayout(parsed.layout, size);
  (void)va::host::describeWaveFormat(parsed.layout.format);

  // The same bytes as a file: open, then read every frame in a few pieces.
  {
    std::ofstream file(scratchPath(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  va::host::WaveReader reader;
  if (!reader.open(scratchPath())) __builtin_trap();
  const va::host::WaveLayout& layout = reader.layout();
  const std::uint64_t frames = layout.frames();
  const std::uint64_t step = frames / 3 + 1;
  std::vector<BYTE> out(static_cast<std::size_t>(step * layout.blockAlign()));
  std::uint64_t total = 0;
  for (std::uint64_t first = 0; first <= frames; first += step) {
    const std::int64_t got = reader.read(first, step, out.data());
    if (got < 0 || static_cast<std::uint64_t>(got) > step) __builtin_trap();
    total += static_cast<std::uint64_t>(got);
  }
  if (total != frames) __builtin_trap();
  (void)reader.read(frames + 1, 1, out.data());
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::remove(scratchPath().c_str()); });
  return 0;
}
