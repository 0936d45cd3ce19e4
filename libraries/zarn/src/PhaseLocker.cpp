#include "PhaseLocker.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "StretchMath.h"

using zarn_math::kTwoPi;
using zarn_math::sinCosF;
using zarn_math::wrapPhaseF;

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
      m_noiseFirst(frameSize / 32),
      m_noiseWidth(std::max(1, frameSize / 16)),
      m_ones(ipp, m_bins),
      m_bandPower(static_cast<std::size_t>(std::max(0, (m_bins - m_noiseFirst) / m_noiseWidth))),
      m_bandIsNoise(m_bandPower.size()),
      m_noiseRotation(ipp, frameSize + 2),
      m_noise(static_cast<std::size_t>(m_bins)),
      m_peaks(static_cast<std::size_t>(m_bins) + 1),
      m_isPeak(static_cast<std::size_t>(m_bins)),
      m_isRegionEnd(static_cast<std::size_t>(m_bins) + 1) {
  std::fill(m_ones.data(), m_ones.data() + m_bins, 1.0f);
  Reset();
}

void TPhaseLocker::Reset() {
  std::fill(m_bandPower.begin(), m_bandPower.end(), 0.0f);
  float* const rotation = m_rotation.data();
  for (int k = 0; k < m_bins; ++k) {
    rotation[2 * k] = 1.0f;
    rotation[2 * k + 1] = 0.0f;
  }
}

void TPhaseLocker::Lock(const float* const* spectra, const float* const* previous, int channels, int grainHop) {
  const bool spread = grainHop > m_hop;
  const float strongest = sumPower(spectra, channels);
  if (spread)
    findNoiseBands(std::max(strongest * kPeakFloor, FLT_MIN));
  else
    for (int b = 0; b < static_cast<int>(m_bandPower.size()); ++b) markNoiseBand(b, false);
  findPeaks(std::max(strongest * (spread ? kSpreadPeakFloor : kPeakFloor), FLT_MIN));
  if (spread) turnNoiseBands(spectra, previous, channels, grainHop);
  if (m_peakCount > 0) {
    measureAdvances(spectra, previous, channels);
    turnPeaks(grainHop);
    spreadOverRegions();
  }
  if (spread) keepNoiseTurns();
}

// The channels' summed power per bin; returns the strongest bin's.
// m_peakPhase serves as scratch until the peaks are found.
float TPhaseLocker::sumPower(const float* const* spectra, int channels) {
  float* const power = m_power.data();
  m_ipp.ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spectra[0]), power, m_bins);
  for (int ch = 1; ch < channels; ++ch) {
    m_ipp.ippsPowerSpectr_32fc(reinterpret_cast<const Ipp32fc*>(spectra[ch]), m_peakPhase.data(), m_bins);
    m_ipp.ippsAdd_32f_I(m_peakPhase.data(), power, m_bins);
  }
  float strongest = 0.0f;
  m_ipp.ippsMax_32f(power, m_bins, &strongest);
  return strongest;
}

namespace {

// log2 of a power (finite, not negative; FLT_MIN at least) to about 0.002:
// its exponent, and its mantissa m in [0, 1) as m + 0.3466 m (1 - m).
// Integers only up to the last step, and selects: the loop over the bins
// vectorises (a float max would not).
inline float log2OfPower(float power) {
  constexpr std::int32_t kLeast = 0x00800000;  // FLT_MIN's bits
  std::int32_t bits;
  std::memcpy(&bits, &power, sizeof bits);
  bits = bits < kLeast ? kLeast : bits;
  const float exponent = static_cast<float>((bits >> 23) - 127);
  const float m = static_cast<float>(bits & 0x7fffff) * (1.0f / 8388608.0f);
  return exponent + m + 0.34657359f * m * (1.0f - m);
}

// `rotation` turned by (c, s) into `turned`. A product of unit rotations
// stays within rounding of unit length; one Newton step for 1 / |r| keeps it
// there without a root or a division.
inline void turnRotation(const float* rotation, float c, float s, float* turned) {
  const float re = rotation[0] * c - rotation[1] * s;
  const float im = rotation[0] * s + rotation[1] * c;
  const float g = 1.5f - 0.5f * (re * re + im * im);
  turned[0] = re * g;
  turned[1] = im * g;
}

// Per pattern of four bins' peak flags (bin j's in bit j), the offsets of
// its peaks in rising order and their number.
struct PeakPattern {
  int offset[4];
  int count;
};

constexpr std::array<PeakPattern, 16> peakPatterns() {
  std::array<PeakPattern, 16> patterns{};
  for (int bits = 0; bits < 16; ++bits) {
    PeakPattern& pattern = patterns[static_cast<std::size_t>(bits)];
    for (int j = 0; j < 4; ++j)
      if (bits & (1 << j)) pattern.offset[pattern.count++] = j;
  }
  return patterns;
}

constexpr std::array<PeakPattern, 16> kPeakPatterns = peakPatterns();

// A bin's turn for a grain `excess` output frames beyond the analysis hop
// `hop` (see TPhaseLocker::turnPeaks), frames of mask + 1 points. Inline, so
// that the loops over the peaks and over a noise band vectorise.
inline float binTurn(int k, float measured, int hop, int excess, float stretch, int mask, float radiansPerPoint) {
  const float centre = radiansPerPoint * static_cast<float>((k * hop) & mask);
  const float centreTurn = radiansPerPoint * static_cast<float>((k * excess) & mask);
  return wrapPhaseF(centreTurn + wrapPhaseF(measured - centre) * stretch);
}

}  // namespace

// Marks the bins of each noise band (see kNoiseFlatness) in m_noise and
// keeps each band's power for the next frame. A band weaker on average than
// `quiet` (rounding noise, silence) is no noise band.
void TPhaseLocker::findNoiseBands(float quiet) {
  // Every other bin tells: noise is as flat and as rough there. Scratch until
  // the peaks turn: m_turned holds those bins' power, then their log2 power;
  // m_peakCross the steps of log2 power from one to the next.
  const int bands = static_cast<int>(m_bandPower.size());
  if (bands == 0) return;
  const int count = (bandEnd(bands - 1) - m_noiseFirst + 1) / 2;
  float* const power = m_turned.data();
  float* const logPower = power + count;
  float* const step = m_peakCross.data();
  const float* const spectrumPower = m_power.data() + m_noiseFirst;
  for (int j = 0; j < count; ++j) power[j] = spectrumPower[2 * j];
  for (int j = 0; j < count; ++j) logPower[j] = log2OfPower(power[j]);
  for (int j = 0; j + 1 < count; ++j) step[j] = std::fabs(logPower[j + 1] - logPower[j]);
  const float flatness = std::log2(kNoiseFlatness);
  for (int b = 0; b < bands; ++b) {
    const int first = (bandFirst(b) - m_noiseFirst) / 2;
    const int width = (bandEnd(b) - m_noiseFirst + 1) / 2 - first;
    float sum = 0, logSum = 0, steps = 0;
    m_ipp.ippsDotProd_32f(power + first, m_ones.data(), width, &sum);
    m_ipp.ippsDotProd_32f(logPower + first, m_ones.data(), width, &logSum);
    m_ipp.ippsDotProd_32f(step + first, m_ones.data(), width - 1, &steps);
    const float mean = sum / static_cast<float>(width);
    const bool flat = logSum / static_cast<float>(width) >= std::log2(std::max(mean, FLT_MIN)) + flatness;
    const bool rough = steps / static_cast<float>(width - 1) >= kNoiseRoughness;
    const bool steady = mean <= kNoiseRise * m_bandPower[b];
    m_bandPower[b] = mean;
    markNoiseBand(b, flat && rough && steady && mean > quiet);
  }
}

// Sets band b's bins in m_noise, writing them only when the band changes.
void TPhaseLocker::markNoiseBand(int b, bool noise) {
  if (m_bandIsNoise[b] == noise) return;
  m_bandIsNoise[b] = noise;
  std::fill(m_noise.data() + bandFirst(b), m_noise.data() + bandEnd(b), noise ? 1.0f : 0.0f);
}

int TPhaseLocker::bandFirst(int b) const { return m_noiseFirst + b * m_noiseWidth; }

// The last band takes the rest but bin N/2, which stays real.
int TPhaseLocker::bandEnd(int b) const {
  return b + 1 == static_cast<int>(m_bandPower.size()) ? m_bins - 1 : bandFirst(b + 1);
}

// The bins of each noise band turn each by its own measured frequency, from
// their old rotations; the new ones wait in m_noiseRotation until the
// regions have taken theirs. m_peakCross and m_turned serve as scratch: the
// peaks are measured after.
void TPhaseLocker::turnNoiseBands(const float* const* spectra, const float* const* previous, int channels,
                                  int grainHop) {
  const int excess = grainHop - m_hop;
  const float stretch = static_cast<float>(excess) / static_cast<float>(m_hop);
  const int mask = m_frameSize - 1;
  const float radiansPerPoint = static_cast<float>(kTwoPi / m_frameSize);
  const float* const rotation = m_rotation.data();
  float* const turned = m_noiseRotation.data();
  float* const cross = m_peakCross.data();
  float* const turn = m_turned.data();
  for (int b = 0; b < static_cast<int>(m_bandPower.size()); ++b) {
    if (!m_bandIsNoise[b]) continue;
    const int first = bandFirst(b);
    const int width = bandEnd(b) - first;
    std::fill(cross, cross + 2 * width, 0.0f);
    for (int ch = 0; ch < channels; ++ch) {
      const float* const x = spectra[ch] + 2 * first;
      const float* const y = previous[ch] + 2 * first;
      for (int j = 0; j < width; ++j) {
        cross[2 * j] += x[2 * j] * y[2 * j] + x[2 * j + 1] * y[2 * j + 1];
        cross[2 * j + 1] += x[2 * j + 1] * y[2 * j] - x[2 * j] * y[2 * j + 1];
      }
    }
    float* const cosine = turn;
    float* const sine = turn + width;
    if (excess == m_hop) {
      // Grains twice the analysis hop apart: the turn is the measured
      // advance itself, whose cosine and sine the product holds.
      for (int j = 0; j < width; ++j) {
        const float re = cross[2 * j], im = cross[2 * j + 1];
        // Below FLT_MIN (silence) the bin keeps its rotation; above, 1 / size
        // stays finite.
        const float size = std::sqrt(re * re + im * im);
        const bool measured = size > FLT_MIN;
        const float scale = measured ? 1.0f / size : 0.0f;
        cosine[j] = measured ? re * scale : 1.0f;
        sine[j] = im * scale;
      }
    } else {
      m_ipp.ippsPhase_32fc(reinterpret_cast<const Ipp32fc*>(cross), turn, width);
      for (int j = 0; j < width; ++j) cross[j] = binTurn(first + j, turn[j], m_hop, excess, stretch, mask, radiansPerPoint);
      for (int j = 0; j < width; ++j) sinCosF(cross[j], sine[j], cosine[j]);
    }
    for (int j = 0; j < width; ++j) {
      const int k = first + j;
      turnRotation(rotation + 2 * k, cosine[j], sine[j], turned + 2 * k);
    }
  }
}

// The noise bands' own rotations replace the regions'.
void TPhaseLocker::keepNoiseTurns() {
  for (int b = 0; b < static_cast<int>(m_bandPower.size()); ++b)
    if (m_bandIsNoise[b])
      std::copy(m_noiseRotation.data() + 2 * bandFirst(b), m_noiseRotation.data() + 2 * bandEnd(b),
                m_rotation.data() + 2 * bandFirst(b));
}

// Peaks: bins above their two neighbours (bins 0, 1 and the top two never
// are), so that partials two bins apart, as in chords and ensembles, keep a
// phase each; none in a noise band, whose bins turn alone. Flags first, then a branch-free gather: noise makes every
// branch here a coin toss.
void TPhaseLocker::findPeaks(float threshold) {
  const float* const power = m_power.data();
  const float* const noise = m_noise.data();
  const int bins = m_bins;
  int* const peaks = m_peaks.data();
  unsigned char* const isPeak = m_isPeak.data();
  isPeak[0] = isPeak[1] = isPeak[bins - 2] = isPeak[bins - 1] = 0;
  for (int k = 2; k + 2 < bins; ++k) {
    const float v = power[k];
    isPeak[k] = (v > threshold) & (v > power[k - 1]) & (v >= power[k + 1]) & (noise[k] == 0.0f);
  }
  // Four bins at a time: their flags' pattern gives the offsets of its
  // peaks, written as four entries of which the next pattern's overwrite
  // those that are none, and the count moves on by the peaks.
  int count = 0;
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    const PeakPattern& pattern = kPeakPatterns[isPeak[k] | isPeak[k + 1] << 1 | isPeak[k + 2] << 2 | isPeak[k + 3] << 3];
    int at[4];
    for (int j = 0; j < 4; ++j) at[j] = k + pattern.offset[j];
    std::memcpy(peaks + count, at, sizeof at);
    count += pattern.count;
  }
  for (; k < bins; ++k) {
    peaks[count] = k;
    count += isPeak[k];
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
//
// In float, four peaks at a time: the bin centre's advance over a hop h is
// 2 pi k h / N, whose whole turns integers drop exactly ((k h) mod N, N a
// power of two), so that only phases within a few turns meet float rounding.
// The turn is the centre's over the grain's excess hop plus the deviation's
// share of it.
void TPhaseLocker::turnPeaks(int grainHop) {
  const int count = m_peakCount;
  const int* const peaks = m_peaks.data();
  const int excess = grainHop - m_hop;
  const float stretch = static_cast<float>(excess) / static_cast<float>(m_hop);
  float* const turn = m_peakPhase.data();
  const int mask = m_frameSize - 1;
  const float radiansPerPoint = static_cast<float>(kTwoPi / m_frameSize);
  for (int i = 0; i < count; ++i) turn[i] = binTurn(peaks[i], turn[i], m_hop, excess, stretch, mask, radiansPerPoint);
  float* const cosine = m_peakCross.data();
  float* const sine = cosine + count;
  for (int i = 0; i < count; ++i) sinCosF(turn[i], sine[i], cosine[i]);
  const float* const rotation = m_rotation.data();
  float* const turned = m_turned.data();
  for (int i = 0; i < count; ++i) turnRotation(rotation + 2 * peaks[i], cosine[i], sine[i], turned + 2 * i);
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
  const unsigned char* const isPeak = m_isPeak.data();
  // Per bin a 1 where a region ends, and one place past the bins that takes
  // the steps' other writes.
  unsigned char* const isEnd = m_isRegionEnd.data();
  std::fill(m_isRegionEnd.begin(), m_isRegionEnd.end(), 0);
  // One sweep, in integers so that it compiles to selects, not branches
  // that would follow the noise (regions of a few bins): the weakest bin
  // since the last peak, which the next peak makes the end of its region.
  // Powers are finite and not negative, so their bit patterns order as they
  // do; a peak starts afresh against the largest pattern. Each step waits on
  // the one before; the sweep therefore runs as two, from the first peak and
  // from the middle one, side by side.
  auto bitsOf = [](float v) {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  };
  struct Sweep {
    std::int32_t weakest;
    int weakestAt;
  };
  auto step = [&](Sweep& sweep, int k) {
    const int atPeak = isPeak[k];
    isEnd[atPeak ? sweep.weakestAt : bins] = 1;
    const std::int32_t here = bitsOf(power[k]);
    const std::int32_t against = sweep.weakest | (-atPeak & INT32_MAX);
    const bool weaker = here < against;
    sweep.weakest = weaker ? here : against;
    sweep.weakestAt = weaker ? k : sweep.weakestAt;
  };
  const int middle = count / 2;
  const int firstFrom = peaks[0] + 1, firstTo = middle > 0 ? peaks[middle] : firstFrom;
  const int secondFrom = peaks[middle] + 1;
  Sweep first{bitsOf(power[peaks[0]]), peaks[0]};
  Sweep second{bitsOf(power[peaks[middle]]), peaks[middle]};
  const int together = std::min(firstTo - firstFrom, bins - secondFrom);
  for (int j = 0; j < together; ++j) {
    step(first, firstFrom + j);
    step(second, secondFrom + j);
  }
  for (int k = firstFrom + together; k < firstTo; ++k) step(first, k);
  for (int k = secondFrom + together; k < bins; ++k) step(second, k);
  // The middle peak ends the first sweep's last region; the last region
  // reaches the top bin.
  if (middle > 0) isEnd[first.weakestAt] = 1;
  isEnd[bins - 1] = 1;
  // Then every bin takes its region's rotation, bin by bin with the region
  // counted on at each region's last bin: regions of a few bins and of many
  // alike, no branch to foresee.
  for (int k = 0, i = 0; k < bins; ++k) {
    std::memcpy(rotation + 2 * k, turned + 2 * i, 2 * sizeof(float));
    i += isEnd[k];
  }
  // Bins 0 and N/2 are real in a real signal's spectrum.
  rotation[0] = 1.0f;
  rotation[1] = 0.0f;
  rotation[2 * (bins - 1)] = 1.0f;
  rotation[2 * (bins - 1) + 1] = 0.0f;
}
