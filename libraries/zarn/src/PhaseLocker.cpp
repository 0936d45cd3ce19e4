#include "PhaseLocker.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "StretchMath.h"

using zarn_math::kTwoPi;
using zarn_math::sinCosF;
using zarn_math::wrapPhase;

TPhaseLocker::TPhaseLocker(const TIppFunctions& ipp, int frameSize, int analysisHop)
    : m_ipp(ipp),
      m_frameSize(frameSize),
      m_hop(analysisHop),
      m_bins(frameSize / 2 + 1),
      m_rotation(ipp, frameSize + 2),
      m_power(ipp, m_bins),
      m_peakPhase(ipp, m_bins),
      m_peakCross(ipp, frameSize + 2),
      m_turned(ipp, frameSize + 2),
      m_peaks(static_cast<std::size_t>(m_bins) + 1),
      m_isPeak(static_cast<std::size_t>(m_bins)),
      m_regionEnd(static_cast<std::size_t>(m_bins) + 1) {
  Reset();
}

void TPhaseLocker::Reset() {
  float* const rotation = m_rotation.data();
  for (int k = 0; k < m_bins; ++k) {
    rotation[2 * k] = 1.0f;
    rotation[2 * k + 1] = 0.0f;
  }
}

void TPhaseLocker::Lock(const float* const* spectra, const float* const* previous, int channels, int grainHop) {
  findPeaks(sumPower(spectra, channels, grainHop > m_hop ? kSpreadPeakFloor : kPeakFloor));
  if (m_peakCount == 0) return;
  measureAdvances(spectra, previous, channels);
  turnPeaks(grainHop);
  spreadOverRegions();
}

// The channels' summed power per bin; returns the least power a peak needs.
// m_peakPhase serves as scratch until the peaks are found.
float TPhaseLocker::sumPower(const float* const* spectra, int channels, float floor) {
  float* const power = m_power.data();
  m_ipp.ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spectra[0]), power, m_bins);
  for (int ch = 1; ch < channels; ++ch) {
    m_ipp.ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spectra[ch]), m_peakPhase.data(), m_bins);
    m_ipp.ippsAdd_32f_I(m_peakPhase.data(), power, m_bins);
  }
  float strongest = 0.0f;
  m_ipp.ippsMax_32f(power, m_bins, &strongest);
  return std::max(strongest * floor, FLT_MIN);
}

// Peaks: bins above their two neighbours (bins 0, 1 and the top two never
// are), so that partials two bins apart, as in chords and ensembles, keep a
// phase each. Flags first, then a branch-free gather: noise makes every
// branch here a coin toss.
void TPhaseLocker::findPeaks(float threshold) {
  const float* const power = m_power.data();
  const int bins = m_bins;
  int* const peaks = m_peaks.data();
  float* const flags = m_peakPhase.data();
  flags[0] = flags[1] = flags[bins - 2] = flags[bins - 1] = 0.0f;
  for (int k = 2; k + 2 < bins; ++k) {
    const float v = power[k];
    const bool peak = (v > threshold) & (v > power[k - 1]) & (v >= power[k + 1]);
    flags[k] = peak ? 1.0f : 0.0f;
  }
  int count = 0;
  for (int k = 0; k < bins; ++k) {
    peaks[count] = k;
    count += flags[k] != 0.0f;
  }
  m_peakCount = count;
}

// Each peak's phase change over the hop: the angle of the channels' summed
// X conj(Xprev), each channel weighted by its level, whatever the phase
// relation between the channels.
void TPhaseLocker::measureAdvances(const float* const* spectra, const float* const* previous, int channels) {
  const int* const peaks = m_peaks.data();
  float* const cross = m_peakCross.data();
  for (int i = 0; i < m_peakCount; ++i) {
    const int k = peaks[i];
    float re = 0, im = 0;
    for (int ch = 0; ch < channels; ++ch) {
      const float* const x = spectra[ch];
      const float* const y = previous[ch];
      re += x[2 * k] * y[2 * k] + x[2 * k + 1] * y[2 * k + 1];
      im += x[2 * k + 1] * y[2 * k] - x[2 * k] * y[2 * k + 1];
    }
    cross[2 * i] = re;
    cross[2 * i + 1] = im;
  }
  m_ipp.ippsPhase_32fc(reinterpret_cast<const Ipp32fc*>(cross), m_peakPhase.data(), m_peakCount);
}

// A peak's phase advance over one analysis hop is its bin's centre advance
// plus the measured deviation; over the grain's hop it is that times
// hop / Ha, and the rotation of its region changes by the difference. The
// new rotations go to m_turned: the old ones are read from m_rotation until
// every peak has its new one.
void TPhaseLocker::turnPeaks(int grainHop) {
  const int count = m_peakCount;
  const int* const peaks = m_peaks.data();
  const double binAdvance = kTwoPi * m_hop / m_frameSize;
  const double stretch = static_cast<double>(grainHop) / m_hop - 1.0;
  float* const turn = m_peakPhase.data();
  for (int i = 0; i < count; ++i) {
    const double centre = binAdvance * peaks[i];
    const double advance = centre + wrapPhase(turn[i] - centre);
    turn[i] = static_cast<float>(wrapPhase(advance * stretch));
  }
  float* const cosine = m_peakCross.data();
  float* const sine = cosine + count;
  for (int i = 0; i < count; ++i) sinCosF(turn[i], sine[i], cosine[i]);
  const float* const rotation = m_rotation.data();
  float* const turned = m_turned.data();
  for (int i = 0; i < count; ++i) {
    const int k = peaks[i];
    const float c = cosine[i], sn = sine[i];
    const float re = rotation[2 * k] * c - rotation[2 * k + 1] * sn;
    const float im = rotation[2 * k] * sn + rotation[2 * k + 1] * c;
    // A product of unit rotations stays within rounding of unit length; one
    // Newton step for 1 / |r| keeps it there without a root or a division.
    const float g = 1.5f - 0.5f * (re * re + im * im);
    turned[2 * i] = re * g;
    turned[2 * i + 1] = im * g;
  }
}

// Regions: each peak's reaches to the weakest bin between it and the next;
// its bins turn with the peak.
void TPhaseLocker::spreadOverRegions() {
  const int bins = m_bins;
  const int count = m_peakCount;
  const int* const peaks = m_peaks.data();
  const float* const power = m_power.data();
  const float* const turned = m_turned.data();
  float* const rotation = m_rotation.data();
  unsigned char* const isPeak = m_isPeak.data();
  unsigned char* const regionEnd = m_regionEnd.data();
  std::fill(m_isPeak.begin(), m_isPeak.end(), 0);
  std::fill(m_regionEnd.begin(), m_regionEnd.end(), 0);
  for (int i = 0; i < count; ++i) isPeak[peaks[i]] = 1;
  // One sweep, in integers so that it compiles to selects, not branches
  // that would follow the noise (regions of a few bins): the weakest bin
  // since the last peak, which the next peak makes the end of its region.
  // Powers are finite and not negative, so their bit patterns order as they
  // do; a peak starts afresh against the largest pattern.
  auto bitsOf = [](float v) {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  };
  std::int32_t weakest = bitsOf(power[peaks[0]]);
  int weakestAt = peaks[0];
  for (int k = peaks[0] + 1; k < bins; ++k) {
    const int atPeak = isPeak[k];
    regionEnd[atPeak ? weakestAt : bins] = 1;
    const std::int32_t here = bitsOf(power[k]);
    const std::int32_t against = weakest | (-atPeak & INT32_MAX);
    const bool weaker = here < against;
    weakest = weaker ? here : against;
    weakestAt = weaker ? k : weakestAt;
  }
  // Then every bin takes its region's rotation.
  int region = 0;
  for (int k = 0; k < bins; ++k) {
    rotation[2 * k] = turned[2 * region];
    rotation[2 * k + 1] = turned[2 * region + 1];
    region += regionEnd[k];
  }
  // Bins 0 and N/2 are real in a real signal's spectrum.
  rotation[0] = 1.0f;
  rotation[1] = 0.0f;
  rotation[2 * (bins - 1)] = 1.0f;
  rotation[2 * (bins - 1) + 1] = 0.0f;
}
