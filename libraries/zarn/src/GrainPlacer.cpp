#include "GrainPlacer.h"

#include <algorithm>
#include <cmath>

namespace {

// One frame's output count: floor(hop) or one more, so that the carried
// fraction stays within [0, 1]. The count for a whole call and the counts of
// the frames it feeds come from this one function, hence always agree.
int frameOutputCount(double hop, double& fraction) {
  const double h = hop + fraction;
  double g = std::floor(hop);
  while (h - g > 1) g += 1;
  fraction = h - g;
  return static_cast<int>(g);
}

}  // namespace

// A grain of frame k sits at output S_k + offset, S_k being the output
// frames released before it. Steady sound: input frame i at a grain's
// centre lands at factor x i + latency when the offset is restOffset. An
// onset at place m of a frame lands there when the offset is
// (factor - 1) m - factor x fill + latency: the latency is the least that
// keeps that offset >= 0 for every m in the frame.
TGrainPlacer::TGrainPlacer(float factor) {
  float e = factor;
  int p = 1;
  while (e > 1.0f) {
    e *= 0.5f;
    p *= 2;
  }
  m_reducedStretch = e;
  m_hop = static_cast<double>(kHop * p) * static_cast<double>(e);
  m_factor = m_hop / kHop;
  const double n = kFrameSize;
  const double fill = kInitialFill;
  const double f = m_factor;
  m_latency = static_cast<int>(std::lround(f * fill + std::max(0.0, (1.0 - f) * n)));
  m_restOffset = static_cast<int>(std::lround(m_latency - n / 2 - f * (fill - n / 2)));
  m_maxOffset = static_cast<int>(std::ceil(m_latency - f * fill + std::max(0.0, (f - 1.0) * n))) + 2;
  Reset();
}

void TGrainPlacer::Reset() {
  m_fraction = 0.0;
  m_fractionBefore = 0.0;
  m_produced = 0;
  m_prevOffset = m_restOffset;
  m_prevProduced = static_cast<int>(std::lround(m_hop));
  m_onsetFramesLeft = 0;
  // Far enough behind that the first onset always counts.
  m_onsetAt = -kOnsetRefractory;
  m_onsetTarget = 0;
}

int TGrainPlacer::NextOutputCount() {
  m_fractionBefore = m_fraction;
  m_produced = frameOutputCount(m_hop, m_fraction);
  return m_produced;
}

long long TGrainPlacer::OutputCountFor(long long frames) const {
  double fraction = m_fraction;
  long long count = 0;
  for (long long k = 0; k < frames; ++k) count += frameOutputCount(m_hop, fraction);
  return count;
}

TGrainPlacer::TGrain TGrainPlacer::Place(bool onset, int onsetAt) {
  if (onset && onsetAt - m_onsetAt >= kOnsetRefractory) {
    m_onsetFramesLeft = kOnsetFrames;
    m_onsetAt = onsetAt;
    m_onsetTarget = m_factor * (onsetAt - static_cast<double>(kInitialFill)) + m_latency + m_fractionBefore;
  }
  TGrain grain{};
  grain.phaseReset = m_onsetFramesLeft > 0;
  if (grain.phaseReset) {
    const double wanted = std::clamp(m_onsetTarget - m_onsetAt, 0.0, static_cast<double>(m_maxOffset));
    grain.offset = static_cast<int>(std::lround(wanted));
    --m_onsetFramesLeft;
  } else {
    // Back to the steady place by at most a quarter of the hop per frame.
    const int step = std::max(1, m_prevProduced / 4);
    grain.offset = m_prevOffset + std::clamp(m_restOffset - m_prevOffset, -step, step);
  }
  grain.offset = std::clamp(grain.offset, 0, m_maxOffset);
  grain.spacing = m_prevProduced + grain.offset - m_prevOffset;

  m_onsetTarget -= m_produced;
  m_onsetAt -= kHop;
  m_prevOffset = grain.offset;
  m_prevProduced = m_produced;
  return grain;
}
