// The phase vocoder's state: sizes, history per channel and the scratch
// buffers shared by all channels. Every buffer comes from the module's
// ippsMalloc_32f.
#pragma once

#include <cstdint>

#include "AudioSamples.h"
#include "ValoIPP.h"

struct alignas(32) TPvocState {
  std::uint32_t frameSize;       // N, 2048
  std::uint32_t synthFrameSize;  // Ns, 2048 p
  std::uint32_t anaHop;          // Ha, 512
  std::uint32_t synthHop;        // Hs, 512 p
  std::int32_t overlap;          // N / Ha
  std::uint32_t channels;
  std::uint32_t sampleRate;      // kept, not used by the processing
  std::uint32_t fill;            // next write position in inBuf, 1536..2047 between calls
  float reducedStretch;          // e, the factor halved until it is at most 1.0
  float binRatio;                // synthesis bin per analysis bin
  double outFrac[NMAX_CHANNELS];  // output fraction carried to the next frame
  IppsFFTSpec_R_32f* anaFft;
  IppsFFTSpec_R_32f* synthFft;
  float ampScale;                // e / 2048
  Ipp32f* anaWindow;             // N
  Ipp32f* synthWindow;           // Ns
  Ipp32f* inBuf[NMAX_CHANNELS];       // N each
  Ipp32f* prevPhase[NMAX_CHANNELS];   // N each
  Ipp32f* synthPhase[NMAX_CHANNELS];  // Ns each
  Ipp32f* olaBuf[NMAX_CHANNELS];      // 2 Ns each; the second half stays zero
  Ipp32f* work;                  // Ns
  Ipp32f* spectrum;              // 2 Ns
  Ipp32f* magnitude;             // N
  Ipp32f* phase;                 // N
  Ipp32f* synthMag;              // Ns
  Ipp32f* synthInc;              // Ns
};
