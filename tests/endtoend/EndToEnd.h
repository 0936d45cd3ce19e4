// What the end-to-end tests share: wave files of known audio in every
// sample format, vaplay run as a user runs it, and the audio a WAV file
// holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace va::test {

enum class SampleFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64 };

struct TestWave {
  std::vector<BYTE> format;  // the format chunk's body
  std::vector<BYTE> audio;   // the data chunk's body
  unsigned rate = 0, channels = 0, blockAlign = 0;
  std::size_t frames() const { return blockAlign ? audio.size() / blockAlign : 0; }
};

// `frames` frames of a signal that never repeats a frame (a slow sweep plus
// a little noise, different per channel), encoded in the format; extensible
// when a channel mask is given.
TestWave makeTestWave(SampleFormat format, unsigned rate, unsigned channels, std::size_t frames,
                      DWORD extensibleMask = 0);
// A steady tone on every channel, 16-bit PCM.
TestWave makeToneWave(double hz, unsigned rate, unsigned channels, std::size_t frames);
void saveWave(const std::string& path, const TestWave& wave);

// A folder of the test's own under the system's temporary folder, emptied.
std::string scratchDir(const std::string& name);

struct RunResult {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  std::string out, err;
};
// Runs build/.../bin/vaplay with the arguments; `environment` is put in
// front of the command ("PULSE_SERVER=... "). Arguments must need no quoting.
RunResult runVaplay(const std::vector<std::string>& args, const std::string& environment = "");
std::string vaplayPath();

// The data chunk of a WAV file and its format block, read with the host's
// reader; empty when the file is no WAVE file.
struct WaveContents {
  std::vector<BYTE> format;
  std::vector<BYTE> audio;
};
WaveContents readWaveContents(const std::string& path);

// `played` is `source` as the renderer starts a sound (its first frames
// faded in, in the wave format `format`) exactly, then nothing but silence
// (`silence` is the byte a silent sample is made of: 0x80 for 8-bit PCM, 0
// otherwise). Silence before the first sound is skipped, in both: a device
// started a moment before the stream's first sample plays it, and the fade
// makes the first frames silent; neither is lost or repeated audio.
::testing::AssertionResult playedExactly(const std::vector<BYTE>& played, const std::vector<BYTE>& source,
                                         const std::vector<BYTE>& format, BYTE silence = 0);

// Frames of `played` before its trailing silence.
std::size_t soundingFrames(const std::vector<BYTE>& played, unsigned blockAlign, BYTE silence = 0);

}  // namespace va::test
