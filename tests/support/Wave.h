// Audio in memory and in RIFF/WAVE files, for tests: interleaved float
// samples at full scale 1.0, whatever the file's own encoding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace va::test {

struct Wave {
  unsigned rate = 0;
  unsigned channels = 0;
  std::vector<float> samples;  // interleaved, frames() * channels values

  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
  double seconds() const { return rate ? double(frames()) / rate : 0.0; }
  // One channel as its own signal.
  std::vector<float> channel(unsigned index) const;
  // Frames [first, first + count), clipped to the wave.
  Wave slice(std::size_t first, std::size_t count) const;
};

enum class WaveEncoding { Pcm16, Pcm24, Pcm32, Float32 };

// Reads PCM (8, 16, 24, 32 bit), IEEE float (32, 64 bit) and their
// WAVE_FORMAT_EXTENSIBLE forms. A data chunk whose size runs past the end of
// the file (a recorder that was killed) is read up to the end. Throws
// std::runtime_error naming the file and the fault.
Wave readWav(const std::string& path);
// Throws std::runtime_error when the file cannot be written.
void writeWav(const std::string& path, const Wave& wave, WaveEncoding encoding = WaveEncoding::Float32);

// Every channel carries the same sine wave: amplitude * sin(2 pi hz t + phase).
Wave makeTone(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude = 0.5,
              double phase = 0.0);
std::vector<float> sine(double hz, unsigned rate, std::size_t frames, double amplitude = 0.5, double phase = 0.0);
// A mono signal repeated on every channel.
Wave fromMono(const std::vector<float>& mono, unsigned rate, unsigned channels);

}  // namespace va::test
