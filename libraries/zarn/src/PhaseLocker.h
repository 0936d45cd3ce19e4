// Identity phase locking over all channels at once: the spectral peaks of
// the channels' summed power are found, each peak's synthesis phase
// advances by its measured frequency over the grain's hop, and every bin of
// the peak's region turns with it, so a partial's bins keep their relation
// and the channels keep theirs. Where grains spread apart, a band of steady
// noise (hi-hats, a snare's ring, breath) has no partials to keep: every
// bin of it turns by its own measured frequency. The result is one unit
// rotation per bin, the synthesis phase minus the analysis phase, applied
// to every channel.
//
// Thread contract: one thread at a time.
#pragma once

#include <vector>

#include "IppResources.h"

class TPhaseLocker {
 public:
  // Peaks below this share of the frame's strongest bin carry no phase of
  // their own; they join the nearest stronger peak's region.
  static constexpr float kPeakFloor = 1e-10f;
  // Where grains spread apart (a hop longer than the analysis hop) the
  // floor is higher: bins more than 50 dB below the strongest, mostly
  // noise and sidelobes, turn with a strong peak's region instead of each
  // by its own measured (and noisy) advance, which sounds nearer the
  // truth on music. Closer grains keep the low floor, which sounds better
  // there.
  static constexpr float kSpreadPeakFloor = 1e-5f;
  // Noise bands, where grains spread: bands of frameSize / 16 bins from bin
  // frameSize / 32 on (128 bins from about 1.5 kHz at 2048 points and
  // 48 kHz; the last takes the rest but bin N/2). A band is noise when its
  // power is flat (over every other bin, the geometric mean at least
  // kNoiseFlatness of the mean; noise gives about 0.56, partials far less),
  // rough (kNoiseRoughness), not rising (at most
  // kNoiseRise times its power in the previous frame locked, so that an
  // attack within the noise keeps its bins together) and above the low
  // floor. The first frame after a Reset has no previous power: no noise.
  static constexpr float kNoiseFlatness = 0.4f;
  // Noise is rough, too: its log2 power steps by this much at least on
  // average from one bin to the next but one (about 2 for noise, whose bins
  // that far apart are nearly independent; a smooth skirt of a partial's
  // window, as flat, steps far less).
  static constexpr float kNoiseRoughness = 0.5f;
  static constexpr float kNoiseRise = 1.2f;

  // Spectra of `frameSize` points (frameSize / 2 + 1 bins, CCS layout),
  // analysed every `analysisHop` samples. Throws std::bad_alloc.
  TPhaseLocker(const TIppFunctions& ipp, int frameSize, int analysisHop);

  // Every rotation back to 1: the synthesis phases restart from the
  // analysis phases.
  void Reset();
  // Moves the rotations on for a grain `grainHop` output frames after the
  // previous one, from this frame's and the previous frame's spectra.
  void Lock(const float* const* spectra, const float* const* previous, int channels, int grainHop);

  // Per bin k, the unit complex (re, im) at [2k], [2k + 1].
  const float* Rotation() const { return m_rotation.data(); }
  // The peaks of the last Lock, in rising bin order.
  const int* Peaks() const { return m_peaks.data(); }
  int PeakCount() const { return m_peakCount; }

 private:
  float sumPower(const float* const* spectra, int channels);
  void findNoiseBands(float quiet);
  void markNoiseBand(int band, bool noise);
  int bandFirst(int band) const;
  int bandEnd(int band) const;
  void turnNoiseBands(const float* const* spectra, const float* const* previous, int channels, int grainHop);
  void keepNoiseTurns();
  void findPeaks(float threshold);
  void measureAdvances(const float* const* spectra, const float* const* previous, int channels);
  void turnPeaks(int grainHop);
  void spreadOverRegions();

  const TIppFunctions& m_ipp;
  int m_frameSize;
  int m_hop;
  int m_bins;
  int m_peakCount = 0;
  TIppBuffer m_rotation;   // frameSize + 2: the result
  TIppBuffer m_power;      // bins: the channels' summed power per bin
  TIppBuffer m_peakPhase;  // bins: per peak its phase change and turn
  TIppBuffer m_peakCross;  // frameSize + 2: per peak the channels' summed X conj(Xprev), then cos and sin
  TIppBuffer m_turned;     // frameSize + 2: per peak its new rotation
  int m_noiseFirst;           // the first bin of the first noise band
  int m_noiseWidth;           // bins per noise band
  TIppBuffer m_ones;          // bins: 1, to sum a band by a dot product
  std::vector<float> m_bandPower;   // per noise band, its power in the last frame locked (0: none yet)
  std::vector<bool> m_bandIsNoise;  // per noise band, whether it is one in this frame
  TIppBuffer m_noiseRotation;       // frameSize + 2: the noise bands' new rotations
  std::vector<float> m_noise;       // bins: 1 in a noise band of this frame
  std::vector<int> m_peaks;
  std::vector<unsigned char> m_isPeak;       // bins: 1 at each peak
  std::vector<unsigned char> m_isRegionEnd;  // bins + 1: 1 at each region's last bin
};
