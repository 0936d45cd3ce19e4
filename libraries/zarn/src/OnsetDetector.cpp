#include "OnsetDetector.h"

#include <algorithm>

namespace {

// The energy of an onset's start is summed over runs of this many samples;
// the walk back stops below the background or 30 dB under the run at the
// onset's largest sample.
constexpr int kRun = 32;
constexpr double kRunFloor = 1e-3;
// The second difference's walk stops below this share of its mean over the
// look-back, up to kSharpGap samples before the onset's largest sample: the
// look-back may hold the last note's attack, which lifts the mean above the
// level a new attack rises from.
constexpr double kSharpBackgroundShare = 0.5;
constexpr int kSharpGap = 192;

// From the run of kRun samples ending at `peakAt`, back while the run's
// energy stays at `least` per block or above, and 30 dB under the first run
// or above; the first sample of the first run below both ends just before
// the start: a click starts at itself, a rise within a run of its beginning.
// `e` is readable from -lookBack.
int walkBack(const float* e, int peakAt, double least, int lookBack) {
  int end = peakAt;
  double run = 0;
  for (int i = std::max(-lookBack, end - kRun + 1); i <= end; ++i) run += e[i];
  least = std::max(least * kRun / TOnsetDetector::kBlock, kRunFloor * run);
  while (end - kRun >= -lookBack && run >= least) {
    run += e[end - kRun] - e[end];
    --end;
  }
  return end + 1;
}

}  // namespace

TOnsetDetector::TOnsetDetector(int hop) : m_hop(hop), m_floor(1e-8 * kBlock) {
  for (auto& e : m_energy) e.assign(static_cast<std::size_t>(kLookBack + hop), 0.0f);
  m_sharp.assign(static_cast<std::size_t>(kLookBack + hop), 0.0f);
  m_blockEnergy.assign(static_cast<std::size_t>(kMeasures * (hop / kBlock)), 0.0);
}

void TOnsetDetector::Reset() { m_blocks = {}; }

// The oldest kBackgroundBlocks of the ring: those ending kGapBlocks before
// the block now tested, in a row in the ring's second copy.
double TOnsetDetector::Blocks::background() const {
  double sum = 0;
  for (int k = 0; k < kBackgroundBlocks; ++k) sum += energy[next + k];
  return sum / kBackgroundBlocks;
}

void TOnsetDetector::Blocks::remember(double blockEnergy) {
  energy[next] = energy[next + kRing] = blockEnergy;
  next = next + 1 == kRing ? 0 : next + 1;
}

// Both energies of samples [from, to) of the hop.
void TOnsetDetector::energies(const float* const* hopStart, int channels, int from, int to) {
  float* const high = m_energy[kHighPass].data() + kLookBack;
  float* const plain = m_energy[kPlain].data() + kLookBack;
  // The first channel's are set, the others' added: 0 + e is e.
  const float* const x = hopStart[0];
  for (int i = from; i < to; ++i) {
    const float d = x[i] - x[i - 1];
    high[i] = d * d;
    plain[i] = x[i] * x[i];
  }
  for (int ch = 1; ch < channels; ++ch) {
    const float* const y = hopStart[ch];
    for (int i = from; i < to; ++i) {
      const float d = y[i] - y[i - 1];
      high[i] += d * d;
      plain[i] += y[i] * y[i];
    }
  }
}

// Each block's sum of both energies over the hop, into m_blockEnergy: each
// sum runs in sample order, and the sums of four blocks of both energies run
// side by side, so that no sum waits on another.
void TOnsetDetector::sumBlocks() {
  const int blocks = m_hop / kBlock;
  const float* const high = m_energy[kHighPass].data() + kLookBack;
  const float* const plain = m_energy[kPlain].data() + kLookBack;
  double* const sums = m_blockEnergy.data();
  int b = 0;
  for (; b + 4 <= blocks; b += 4) {
    double h[4] = {}, p[4] = {};
    const int first = b * kBlock;
    for (int i = first; i < first + kBlock; ++i)
      for (int j = 0; j < 4; ++j) {
        h[j] += high[i + j * kBlock];
        p[j] += plain[i + j * kBlock];
      }
    for (int j = 0; j < 4; ++j) {
      sums[kMeasures * (b + j) + kHighPass] = h[j];
      sums[kMeasures * (b + j) + kPlain] = p[j];
    }
  }
  for (; b < blocks; ++b) {
    double h = 0, p = 0;
    for (int i = b * kBlock; i < (b + 1) * kBlock; ++i) {
      h += high[i];
      p += plain[i];
    }
    sums[kMeasures * b + kHighPass] = h;
    sums[kMeasures * b + kPlain] = p;
  }
}

bool TOnsetDetector::Detect(const float* const* hopStart, int channels, int& onsetAt) {
  energies(hopStart, channels, 0, m_hop);
  sumBlocks();
  const double ratio[kMeasures] = {kOnsetRatio, kLowOnsetRatio};
  int found = -1;
  Measure by = kHighPass;
  double backgroundThen = 0;
  for (int b = 0; b < m_hop / kBlock; ++b)
    for (int m = 0; m < kMeasures; ++m) {
      const double energy = m_blockEnergy[static_cast<std::size_t>(kMeasures * b + m)];
      const double before = m_blocks[m].background();
      m_blocks[m].remember(energy);
      if (found < 0 && energy > m_floor && energy > ratio[m] * before) {
        found = b;
        by = static_cast<Measure>(m);
        backgroundThen = before;
      }
    }
  if (found < 0) return false;
  // The largest sample of the block found and the next.
  const float* const e = m_energy[by].data() + kLookBack;
  int peakAt = found * kBlock;
  for (int i = peakAt; i < std::min(m_hop, (found + 2) * kBlock); ++i) peakAt = e[i] > e[peakAt] ? i : peakAt;
  // The start lies within the block found at the latest.
  onsetAt = std::min(startOf(hopStart, channels, by, peakAt, backgroundThen), (found + 1) * kBlock);
  return true;
}

int TOnsetDetector::startOf(const float* const* hopStart, int channels, Measure measure, int peakAt,
                            double background) {
  energies(hopStart, channels, -kLookBack, 0);
  const int start = walkBack(m_energy[measure].data() + kLookBack, peakAt, background, kLookBack);
  if (measure != kHighPass) return start;
  return std::min(start, std::max(sharpStartOf(hopStart, channels, peakAt), start - kSharpLead));
}

// The second difference reaches two samples back: it is taken from
// -kLookBack + 1 on, so that the walk and its background stay within the
// kLookBack + 1 readable samples.
int TOnsetDetector::sharpStartOf(const float* const* hopStart, int channels, int peakAt) {
  constexpr int kFirst = -kLookBack + 1;
  float* const q = m_sharp.data() + kLookBack;
  std::fill(q + kFirst, q + m_hop, 0.0f);
  for (int ch = 0; ch < channels; ++ch) {
    const float* const x = hopStart[ch];
    for (int i = kFirst; i < m_hop; ++i) {
      const float d = x[i] - 2.0f * x[i - 1] + x[i - 2];
      q[i] += d * d;
    }
  }
  // peakAt >= 0, so the background has at least kLookBack - kSharpGap samples.
  double sum = 0;
  for (int i = kFirst; i < peakAt - kSharpGap; ++i) sum += q[i];
  const double background = kSharpBackgroundShare * kBlock * sum / (peakAt - kSharpGap - kFirst);
  // The attack's largest second difference lies near the first difference's.
  int sharpPeak = std::max(0, peakAt - kBlock);
  for (int i = sharpPeak; i < std::min(m_hop, peakAt + kBlock); ++i) sharpPeak = q[i] > q[sharpPeak] ? i : sharpPeak;
  return walkBack(q, sharpPeak, background, kLookBack - 1);
}
