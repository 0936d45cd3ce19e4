#include "OverlapAdd.h"

#include <algorithm>
#include <cmath>

#include "StretchMath.h"

namespace {

// A sum of grains weaker than their mean power by more than kAgreement (as
// amplitude) is raised, by at most kMaxLevelRise.
constexpr double kAgreement = 1.02;
constexpr double kMaxLevelRise = 2.0;
// A release limited to the input's peak lets go by this factor per release.
constexpr double kLimitRelease = 1.05;
constexpr double kQuietEnergy = 1e-10;
// Where grains spread apart (a hop above a quarter of the frame, factors
// above 1) the rise is taken in part: from all of it (in dB) at a quarter
// of the frame to kSpreadRiseShare from 1.25 quarters on.
constexpr double kSpreadRiseShare = 0.5;
constexpr double kSpreadRiseFrom = 0.25;
constexpr double kSpreadRiseTo = 0.3125;
constexpr double kLevelMemory = 0.6;

}  // namespace

TOverlapAdd::TOverlapAdd(const TIppFunctions& ipp, int channels, int frameSize, int length, double hop)
    : m_ipp(ipp),
      m_channels(channels),
      m_frameSize(frameSize),
      m_length(length),
      m_windowSquare(ipp, frameSize),
      m_windowFourth(ipp, frameSize),
      m_windowSum(ipp, kRoomFactor * length),
      m_squareSum(ipp, kRoomFactor * length),
      m_fourthSum(ipp, kRoomFactor * length),
      m_gain(ipp, length),
      m_product(ipp, length) {
  m_ola.reserve(static_cast<std::size_t>(channels));
  for (int ch = 0; ch < channels; ++ch) m_ola.emplace_back(ipp, kRoomFactor * length);
  for (int i = 0; i < frameSize; ++i) {
    const double w = zarn_math::periodicHann(i, frameSize);
    m_windowSquare.data()[i] = static_cast<float>(w * w);
    m_windowFourth.data()[i] = static_cast<float>(w * w * w * w);
  }
  SetHop(hop);
  Reset();
}

void TOverlapAdd::SetHop(double hop) {
  const double spread = std::clamp((hop / m_frameSize - kSpreadRiseFrom) / (kSpreadRiseTo - kSpreadRiseFrom), 0.0, 1.0);
  m_riseShare = 1.0 - spread * (1.0 - kSpreadRiseShare);
  // A Hann^2 grain adds 3N/8 to the window sum; at a hop h the sum averages
  // 3N / (8h). A quarter of that is the least divided by.
  m_windowFloor = 0.25 * 0.375 * m_frameSize / hop;
  // Hann^4 adds 35N/128 to the sum of fourth powers.
  m_fourthFloor = 0.25 * (35.0 / 128.0) * m_frameSize / hop;
}

void TOverlapAdd::Reset() {
  for (TIppBuffer& ola : m_ola) ola.clear();
  m_windowSum.clear();
  m_squareSum.clear();
  m_fourthSum.clear();
  m_start = 0;
  m_extent = 0;
  m_levelGain = 1.0;
  m_mixedEnergy = 0;
  m_expectedEnergy = 0;
  m_limit = 1.0;
  m_inputPeak = 0.0f;
}

void TOverlapAdd::NoteInputPeak(float peak) { m_inputPeak = std::max(m_inputPeak, peak); }

void TOverlapAdd::AddGrain(int channel, const float* frame, const float* window, int offset) {
  m_ipp.ippsAddProduct_32f(frame, window, frameOf(m_ola[static_cast<std::size_t>(channel)], offset), m_frameSize);
  m_extent = std::max(m_extent, offset + m_frameSize);
}

void TOverlapAdd::AddWindows(const float* const* frames, int offset) {
  const int n = m_frameSize;
  m_extent = std::max(m_extent, offset + n);
  m_ipp.ippsAdd_32f_I(m_windowSquare.data(), frameOf(m_windowSum, offset), n);
  m_ipp.ippsAdd_32f_I(m_windowFourth.data(), frameOf(m_fourthSum, offset), n);
  // What the grain would bring as a plain copy of its frame: its power where
  // it lands, whatever the rotation has spread.
  float* const weighted = m_product.data();
  for (int ch = 0; ch < m_channels; ++ch) {
    m_ipp.ippsMul_32f(m_windowFourth.data(), frames[ch], weighted, n);
    m_ipp.ippsAddProduct_32f(weighted, frames[ch], frameOf(m_squareSum, offset), n);
  }
}

void TOverlapAdd::Release(float* const* dst, int at, int count) {
  if (count <= 0) return;
  normalise(count);
  matchLevel(count);
  writeOutput(dst, at, count);
  limit(dst, at, count);
  shift(count);
}

void TOverlapAdd::normalise(int count) {
  float* const gain = m_gain.data();
  const float* const sum = frameOf(m_windowSum, 0);
  const float floor = static_cast<float>(m_windowFloor);
  for (int i = 0; i < count; ++i) gain[i] = 1.0f / std::max(sum[i], floor);
}

// Raises grains that only partly agree to their own mean power. Grains that
// agree to within 2 % keep the plain division, so that a full-scale tone
// stays within full scale, and the estimate's own wobble does not modulate a
// steady tone; the rise is at most 6 dB. The estimates run over a few
// releases. Below about -100 dB the sums are rounding noise: nothing is
// raised then. Where grains spread apart only part of the rise is taken:
// what disagrees there is mostly the noise of decaying sounds, which the
// stretch already holds factor times longer than played, and the full rise
// makes it louder than the music played at that tempo.
void TOverlapAdd::matchLevel(int count) {
  float* const gain = m_gain.data();
  double mixed = 0, expected = 0;
  float* const normalised = m_product.data();
  for (TIppBuffer& buffer : m_ola) {
    float e = 0;
    m_ipp.ippsMul_32f(frameOf(buffer, 0), gain, normalised, count);
    m_ipp.ippsDotProd_32f(normalised, normalised, count, &e);
    mixed += e;
  }
  {
    const float* const squares = frameOf(m_squareSum, 0);
    const float* const fourth = frameOf(m_fourthSum, 0);
    const float fourthFloor = static_cast<float>(m_fourthFloor);
    float e = 0;
    for (int i = 0; i < count; ++i) e += squares[i] / std::max(fourth[i], fourthFloor);
    expected += e;
  }
  m_mixedEnergy = kLevelMemory * m_mixedEnergy + mixed;
  m_expectedEnergy = kLevelMemory * m_expectedEnergy + expected;
  double target = 1.0;
  if (expected > kQuietEnergy * count && m_mixedEnergy > 0)
    target = std::pow(std::min(std::sqrt(m_expectedEnergy / m_mixedEnergy), kMaxLevelRise), m_riseShare);
  if (target < kAgreement) target = 1.0;
  // Rises glide over the release; falls take 64 frames, so that an onset
  // after noise is not raised.
  const double start = m_levelGain;
  const int glide = target > start ? count : std::min(count, 64);
  const double step = (target - start) / glide;
  for (int i = 0; i < count; ++i) gain[i] *= static_cast<float>(i < glide ? start + step * (i + 1) : target);
  m_levelGain = target;
}

// Grains cut off mid-sound may overshoot: no release goes beyond the input's
// peak (full scale at least), and the limit lets go over a few releases.
// Measured on the output as written; a limited release is written again.
void TOverlapAdd::limit(float* const* dst, int at, int count) {
  float peak = 0;
  for (int ch = 0; ch < m_channels; ++ch) {
    float channelPeak = 0;
    m_ipp.ippsMaxAbs_32f(dst[ch] + at, count, &channelPeak);
    peak = std::max(peak, channelPeak);
  }
  const double ceiling = std::max(1.0f, m_inputPeak);
  m_limit = std::min(1.0, m_limit * kLimitRelease);
  // A hair below the ceiling, so that float rounding of the products stays
  // within it.
  if (peak * m_limit > ceiling) m_limit = ceiling / peak * 0.999999;
  if (m_limit < 1.0) {
    float* const gain = m_gain.data();
    for (int i = 0; i < count; ++i) gain[i] *= static_cast<float>(m_limit);
    writeOutput(dst, at, count);
  }
}

void TOverlapAdd::writeOutput(float* const* dst, int at, int count) {
  for (int ch = 0; ch < m_channels; ++ch)
    m_ipp.ippsMul_32f(frameOf(m_ola[static_cast<std::size_t>(ch)], 0), m_gain.data(), dst[ch] + at, count);
}

// The frames released are passed over; only when the accumulators' room
// runs out is what grains have reached moved back to their start, and the
// rest cleared (beyond the extent they are 0 already).
void TOverlapAdd::shift(int count) {
  const int keep = std::max(0, m_extent - count);
  m_start += count;
  m_extent = keep;
  if (m_start + m_length <= kRoomFactor * m_length) return;
  const int cleared = m_start + keep;
  auto moveBack = [&](TIppBuffer& accumulator) {
    float* const data = accumulator.data();
    if (keep > 0) m_ipp.ippsMove_32f(data + m_start, data, keep);
    m_ipp.ippsZero_32f(data + keep, cleared - keep);
  };
  for (TIppBuffer& buffer : m_ola) moveBack(buffer);
  for (TIppBuffer* accumulator : {&m_windowSum, &m_squareSum, &m_fourthSum}) moveBack(*accumulator);
  m_start = 0;
}
