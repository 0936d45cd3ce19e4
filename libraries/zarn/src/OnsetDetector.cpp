#include "OnsetDetector.h"

TOnsetDetector::TOnsetDetector(int hop) : m_hop(hop), m_floor(1e-8 * hop), m_difference(static_cast<std::size_t>(hop)) {}

void TOnsetDetector::Reset() { m_hopEnergy.fill(0.0); }

bool TOnsetDetector::Detect(const float* const* hopStart, int channels, int& peakAt) {
  float* const e = m_difference.data();
  for (int i = 0; i < m_hop; ++i) e[i] = 0.0f;
  for (int ch = 0; ch < channels; ++ch) {
    const float* const x = hopStart[ch];
    for (int i = 0; i < m_hop; ++i) {
      const float d = x[i] - x[i - 1];
      e[i] += d * d;
    }
  }
  double energy = 0;
  float peak = -1.0f;
  peakAt = 0;
  for (int i = 0; i < m_hop; ++i) {
    energy += e[i];
    const bool above = e[i] > peak;
    peak = above ? e[i] : peak;
    peakAt = above ? i : peakAt;
  }
  const double before = (m_hopEnergy[0] + m_hopEnergy[1] + m_hopEnergy[2]) / 3;
  m_hopEnergy[2] = m_hopEnergy[1];
  m_hopEnergy[1] = m_hopEnergy[0];
  m_hopEnergy[0] = energy;
  return energy > m_floor && energy > kOnsetRatio * before;
}
