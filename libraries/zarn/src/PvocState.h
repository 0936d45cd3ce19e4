// The phase vocoder's state: sizes, history per channel and the scratch
// buffers shared by all channels. Every float buffer comes from the module's
// ippsMalloc_32f.
#pragma once

#include <cstdint>
#include <vector>

#include "AudioSamples.h"
#include "ValoIPP.h"

struct alignas(32) TPvocState {
  std::uint32_t frameSize;       // N, 2048, for analysis and synthesis alike
  std::uint32_t synthFrameSize;  // N as well: one transform size both ways
  std::uint32_t anaHop;          // Ha, 512
  std::uint32_t synthHop;        // Hs, 512 p: with reducedStretch, the output count per frame
  std::int32_t overlap;          // N / Ha
  std::uint32_t channels;
  std::uint32_t sampleRate;      // kept, not used by the processing
  std::uint32_t fill;            // next write position in inBuf, 1536..2047 between calls
  float reducedStretch;          // e, the factor halved until it is at most 1.0
  float binRatio;                // kept for the record: analysis and synthesis bins coincide
  double outFrac[NMAX_CHANNELS];  // output fraction carried to the next frame (all channels alike)
  IppsFFTSpec_R_32f* anaFft;
  IppsFFTSpec_R_32f* synthFft;   // the same transform size as anaFft
  float ampScale;                // 1 / N: the inverse transform is unscaled

  // Timing. Output frame o holds input frame (o - latency) / factor.
  double factor;                 // output frames per input frame
  double hop;                    // factor x Ha, the average output count of a frame
  int latency;                   // output frames from an input frame to its place in the output
  int restOffset;                // where a grain sits, past the next output frame, in steady state
  int maxOffset;                 // the farthest a grain may sit
  int olaLength;                 // floats in each olaBuf and in windowSum
  double windowFloor;            // the least window sum divided by; a gap fades, never blows up
  double fourthFloor;            // the same for the sum of the window's fourth powers
  double levelGain;              // the last block's rise for grains that only partly agree
  double mixedEnergy;            // the blocks' energy as divided by the window sum, decaying
  double expectedEnergy;         // the grains' own mean power over the same blocks
  double limit;                  // below 1 while output is held to the input's peak
  float inputPeak;               // the largest input magnitude since Reset

  // History shared by all channels: the grain placement and phase rotation
  // are one for every channel, so that their phase relations stay.
  int prevOffset;                // the previous grain's place past its own first output frame
  int prevProduced;              // the previous frame's output count
  int transientFrames;           // frames still aligned on the last onset (0: none)
  double transientAt;            // the onset's place in the current frame
  double transientTarget;        // the onset's place in the output, past the next output frame
  double hopEnergy[3];           // high-pass energy of the last hops, for onset detection
  long long inputFrames;         // since construction or Reset, for Flush
  long long outputFrames;

  Ipp32f* anaWindow;             // N, periodic Hann
  Ipp32f* synthWindow;           // N, Hann / N: window and the inverse's scale in one
  Ipp32f* windowSquare;          // N, Hann^2: what one grain adds to the window sum
  Ipp32f* inBuf[NMAX_CHANNELS];       // N each
  Ipp32f* spectrum[NMAX_CHANNELS];    // N + 2 each, this frame's spectrum
  Ipp32f* prevSpectrum[NMAX_CHANNELS];  // N + 2 each, the previous frame's
  Ipp32f* olaBuf[NMAX_CHANNELS];      // olaLength each, from the next output frame on
  Ipp32f* windowFourth;          // N, Hann^4
  Ipp32f* windowSum;             // olaLength, the grains' window sum at each olaBuf place
  Ipp32f* squareSum;             // olaLength, the grains' squares summed over grains and channels
  Ipp32f* fourthSum;             // olaLength, the window's fourth powers summed over grains
  Ipp32f* rotation;              // N + 2: per bin, the synthesis phase minus the analysis phase, as a unit complex
  Ipp32f* power;                 // N / 2 + 1: the channels' summed power per bin
  Ipp32f* work;                  // N + 2, windowed frame, then a channel's synthesis spectrum
  Ipp32f* grain;                 // N, a channel's synthesised grain
  Ipp32f* peakCross;             // N + 2: per peak, the channels' summed X conj(Xprev)
  Ipp32f* peakPhase;             // N / 2 + 1: per peak, its phase change over the hop
  Ipp32f* gain;                  // olaLength: 1 / window sum of the frames being emitted
  std::vector<int> peaks;        // bins of this frame's spectral peaks
};
