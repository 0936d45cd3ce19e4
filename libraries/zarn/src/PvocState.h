// The phase vocoder's state: the input frames and spectra per channel, the
// transform, the stages of the stretch (onsets, grain placement, phase
// locking, overlap-add) and the waveform path for sustained passages. Built
// whole or not at all: a missing buffer throws std::bad_alloc and everything
// built so far goes back to the module.
#pragma once

#include <climits>
#include <vector>

#include "AudioSamples.h"
#include "GrainPlacer.h"
#include "IppResources.h"
#include "OnsetDetector.h"
#include "OverlapAdd.h"
#include "PhaseLocker.h"
#include "StretchPathChooser.h"
#include "WaveformStretch.h"

struct TPvocState {
  static constexpr int kFrameSize = TGrainPlacer::kFrameSize;  // N, analysis and synthesis alike
  static constexpr int kHop = TGrainPlacer::kHop;              // Ha

  TPvocState(const TIppFunctions& ipp, int channels, float factor);

  // Clears the history; keeps fill.
  void Reset();

  int channels;
  int fill = TGrainPlacer::kInitialFill;  // next write position in input, kInitialFill..N-1 between calls
  long long inputFrames = 0;              // since construction or Reset, for Flush
  long long outputFrames = 0;
  long long inputEnd = LLONG_MAX;         // while flushing, the input frames before the zeros

  TGrainPlacer placer;
  TIppFft fft;              // N points, both ways
  TIppBuffer anaWindow;     // N, periodic Hann
  TIppBuffer synthWindow;   // N, Hann / N: window and the inverse's scale in one
  TIppBuffer work;          // N + 2, the windowed frame, then a channel's synthesis spectrum
  TIppBuffer grain;         // N, a channel's synthesised grain
  std::vector<TIppBuffer> frames;  // per channel: input (N), spectrum and previous spectrum (N + 2 each)
  Ipp32f* input[NMAX_CHANNELS] = {};     // the last N input frames
  Ipp32f* spectrum[NMAX_CHANNELS] = {};  // this frame's spectrum
  Ipp32f* previous[NMAX_CHANNELS] = {};  // the previous frame's
  TOnsetDetector onsets;
  TPhaseLocker locker;
  TOverlapAdd overlapAdd;
  // The waveform path beside it, and each path's release while they mix.
  TWaveformStretch wave;
  TStretchPathChooser chooser;
  std::vector<TIppBuffer> releases;  // per channel: the phase vocoder's, then the waveform path's
  Ipp32f* pvRelease[NMAX_CHANNELS] = {};
  Ipp32f* waveRelease[NMAX_CHANNELS] = {};
};
