#include "GrainPlacer.h"

#include "StretchMath.h"

#include <algorithm>
#include <cmath>

namespace {

// One frame's output count: floor(rise) or one more, so that the carried
// fraction stays within [0, 1]. The count for a whole call and the counts of
// the frames it feeds come from this one function, hence always agree.
int frameOutputCount(double rise, double& fraction) {
  const double h = rise + fraction;
  double g = std::floor(rise);
  while (h - g > 1) g += 1;
  fraction = h - g;
  return static_cast<int>(g);
}

// The farthest an onset's grain sits past its first output frame at
// `factor` with `latency`, two frames of rounding included.
int maxOffsetOf(double factor, int latency) {
  const double n = TGrainPlacer::kFrameSize;
  return static_cast<int>(std::ceil(latency - factor * TGrainPlacer::kInitialFill + std::max(0.0, (factor - 1.0) * n))) +
         2;
}

}  // namespace

// Steady sound: input frame i at a grain's centre lands at factor x i +
// latency. An onset at place m of a frame lands there when the grain's
// offset is (factor - 1) m - factor x fill + latency: the latency is the
// least that keeps that offset >= 0 for every m in the frame.
TGrainPlacer::TTiming TGrainPlacer::timingOf(float factor) {
  TTiming t{};
  float e = factor;
  int p = 1;
  while (e > 1.0f) {
    e *= 0.5f;
    p *= 2;
  }
  t.reducedStretch = e;
  t.hop = static_cast<double>(kHop * p) * static_cast<double>(e);
  t.factor = t.hop / kHop;
  const double f = t.factor;
  t.latency = zarn_math::roundHalfAway(f * kInitialFill + std::max(0.0, (1.0 - f) * kFrameSize));
  return t;
}

int TGrainPlacer::MaxOffset() {
  static const int widest = [] {
    const TTiming t = timingOf(kMaxFactor);
    return maxOffsetOf(t.factor, t.latency);
  }();
  return widest;
}

// A frame's rise plus a correction of at most one rise.
int TGrainPlacer::MaxRelease() { return 2 * static_cast<int>(std::ceil(timingOf(kMaxFactor).hop)) + 2; }

TGrainPlacer::TGrainPlacer(float factor) : m_timing(timingOf(factor)) { Reset(kInitialFill); }

void TGrainPlacer::Reset(int fill) {
  m_pace.frameEnd = kFrameSize - fill;
  m_pace.fraction = 0.0;
  m_pace.heldBack = m_timing.latency;
  // out(frameEnd - kHop) is the latency, as for a placer made anew.
  m_segments.assign(1, TSegment{m_pace.frameEnd - kHop, static_cast<double>(m_timing.latency), m_timing.factor});
  m_before = m_pace;
  m_produced = 0;
  m_prevSteady = zarn_math::roundHalfAway(m_timing.latency - kFrameSize / 2 - span(0, kHop));
  m_prevOffset = m_prevSteady;
  m_prevProduced = zarn_math::roundHalfAway(m_timing.hop);
  m_onsetFramesLeft = 0;
  // Far enough behind that the first onset always counts.
  m_onsetAt = -kOnsetRefractory;
  m_onsetTarget = 0;
}

// A segment that starts where the last one started takes its place: no
// input came between the two changes.
void TGrainPlacer::SetFactor(float factor, long long inputFrames) {
  const TTiming timing = timingOf(factor);
  if (timing.factor == m_timing.factor) return;
  // No input since Reset, so no frame either: the fill is where it was.
  if (inputFrames <= 0) {
    m_timing = timing;
    Reset(kFrameSize - static_cast<int>(m_pace.frameEnd));
    return;
  }
  // The one step that may throw (std::bad_alloc) comes first.
  if (m_segments.back().firstInput < inputFrames)
    m_segments.push_back(TSegment{inputFrames, OutputOf(inputFrames), timing.factor});
  m_segments.back().factor = timing.factor;
  m_timing = timing;
}

const TGrainPlacer::TSegment& TGrainPlacer::segmentOf(long long inputFrame) const {
  auto after = std::upper_bound(m_segments.begin(), m_segments.end(), inputFrame,
                                [](long long i, const TSegment& s) { return i < s.firstInput; });
  return after == m_segments.begin() ? m_segments.front() : *(after - 1);
}

double TGrainPlacer::OutputOf(long long inputFrame) const {
  const TSegment& s = segmentOf(inputFrame);
  return s.firstOutput + s.factor * static_cast<double>(inputFrame - s.firstInput);
}

double TGrainPlacer::span(long long from, long long to) const {
  const TSegment& a = segmentOf(from);
  const TSegment& b = segmentOf(to);
  if (&a == &b) return a.factor * static_cast<double>(to - from);
  return OutputOf(to) - OutputOf(from);
}

// The rise of out() over the frame's newest hop; while the output held back
// is not yet the latency, up to one rise more or less.
int TGrainPlacer::countOf(TPace& pace) const {
  const double rise = span(pace.frameEnd - kHop, pace.frameEnd);
  const int most = static_cast<int>(std::floor(rise));
  const int correction = std::clamp(m_timing.latency - pace.heldBack, -most, most);
  const int count = frameOutputCount(rise - correction, pace.fraction);
  pace.heldBack += correction;
  pace.frameEnd += kHop;
  return count;
}

int TGrainPlacer::NextOutputCount() {
  m_before = m_pace;
  m_produced = countOf(m_pace);
  return m_produced;
}

long long TGrainPlacer::OutputCountFor(long long frames) const {
  TPace pace = m_pace;
  long long count = 0;
  for (long long k = 0; k < frames; ++k) count += countOf(pace);
  return count;
}

long long TGrainPlacer::FramesToRelease(long long outputFrames) const {
  TPace pace = m_pace;
  long long frames = 0;
  for (long long count = 0; count < outputFrames; ++frames) count += countOf(pace);
  return frames;
}

TGrainPlacer::TGrain TGrainPlacer::Place(bool onset, int onsetAt) {
  // The frame holds input frames frameEnd - N to frameEnd - 1; out() of its
  // newest hop's first frame is heldBack + fraction past the next output
  // frame.
  const long long end = m_before.frameEnd;
  const long long newest = end - kHop;
  if (onset && onsetAt - m_onsetAt >= kOnsetRefractory) {
    m_onsetFramesLeft = kOnsetFrames;
    m_onsetAt = onsetAt;
    m_onsetTarget = span(newest, end - kFrameSize + onsetAt) + m_before.heldBack + m_before.fraction;
  }
  const int steady =
      zarn_math::roundHalfAway(m_before.heldBack - kFrameSize / 2 - span(end - kFrameSize / 2, newest));
  TGrain grain{};
  grain.phaseReset = m_onsetFramesLeft > 0;
  if (grain.phaseReset) {
    const double wanted = std::clamp(m_onsetTarget - m_onsetAt, 0.0, static_cast<double>(MaxOffset()));
    grain.offset = zarn_math::roundHalfAway(wanted);
    --m_onsetFramesLeft;
  } else {
    // Back to the steady place by at most a quarter of the hop per frame.
    const int step = std::max(1, m_prevProduced / 4);
    const int away = m_prevOffset - m_prevSteady;
    grain.offset = steady + away - std::clamp(away, -step, step);
  }
  grain.offset = std::clamp(grain.offset, 0, MaxOffset());
  grain.spacing = m_prevProduced + grain.offset - m_prevOffset;

  m_onsetTarget -= m_produced;
  m_onsetAt -= kHop;
  m_prevOffset = grain.offset;
  m_prevSteady = steady;
  m_prevProduced = m_produced;
  return grain;
}
