/*
 * Stretches sound by copying runs of a sliding input history and crossfading between similar
 * places. Append fills the history; Render then spends any pending fade, copies as far as the
 * drift window and the input allow, and calls join when a run can't go on. Join and Align only
 * choose a place and set m_fadeFrom, m_source and m_fadeLeft; the samples of the fade are written
 * by Render. Positions are kept as input frame numbers and turned into indices through m_origin,
 * so they survive a move of the history. The searches read scratch sums that are valid just for
 * the span last given to prepare.
 */
#include "WaveformStretch.h"

#include <algorithm>
#include <cmath>

#include "StretchMath.h"

namespace {

// Room for three histories: the history is moved back only now and then.
constexpr int kCapacity = 3 * TWaveformStretch::kHistory;
// m_origin starts at -kHistory and moves by whole blocks, so with this a block always covers the
// same input frames.
static_assert(TWaveformStretch::kHistory % TWaveformStretch::kDecimation == 0, "blocks align with the history");

// The crossfade at `rate` input frames per output frame, whole blocks.
int overlapAt(double rate) {
  // A time line that stands still or runs backwards counts as factor 1, which gives the shortest
  // crossfade.
  const double factor = rate > 0 ? 1.0 / rate : 1.0;
  // Factor 1.75 gives 1.5 x 256 / 8 = 48 blocks, a crossfade of 384 frames; below 1.5 it stays at
  // 256, above 2 at 512.
  const double blocks = std::clamp(2.0 * (factor - 1.0), 1.0, 2.0) * TWaveformStretch::kMinOverlap /
                        TWaveformStretch::kDecimation;
  return TWaveformStretch::kDecimation * static_cast<int>(std::lround(blocks));
}

}  // namespace

// The fade tables are allocated for the longest overlap, so a later makeFades refills them without
// allocating.
TWaveformStretch::TWaveformStretch(const TIppFunctions& ipp, int channels)
    : m_ipp(ipp),
      m_channels(channels),
      m_sum(ipp, kCapacity),
      m_coarse(ipp, kCapacity / kDecimation),
      m_fadeIn(ipp, kMaxOverlap),
      m_fadeOut(ipp, kMaxOverlap) {
  m_history.reserve(static_cast<std::size_t>(channels));
  for (int ch = 0; ch < channels; ++ch) m_history.emplace_back(ipp, kCapacity);
  makeFades();
  Reset();
}

// The two weights add up to 1 at each frame, so matching waveforms cross at unchanged level. Call
// it only while no fade is under way: crossfade finds its place in the tables from m_fadeLength.
void TWaveformStretch::makeFades() {
  for (int i = 0; i < m_overlap; ++i) {
    const double w = 0.5 - 0.5 * std::cos(zarn_math::kPi * (i + 0.5) / m_overlap);
    m_fadeIn.data()[i] = static_cast<float>(w);
    m_fadeOut.data()[i] = static_cast<float>(1.0 - w);
  }
  m_fadeLength = m_overlap;
}

void TWaveformStretch::Reset() {
  for (TIppBuffer& h : m_history) h.clear();
  // The cleared buffer's first 16384 samples stand for frames -16384 to -1, so frame 0 lands at
  // index 16384 and a search may look back before the start.
  m_origin = -kHistory;
  m_end = 0;
  m_source = 0;
  m_fadeFrom = 0;
  m_fadeLeft = 0;
}

void TWaveformStretch::Append(const float* const* frames, int count) {
  for (int done = 0; done < count;) {
    // Pieces of at most kHistory always fit: makeRoom leaves at most kHistory + 7 frames in a
    // buffer of three histories.
    const int run = std::min(count - done, kHistory);
    makeRoom(run);
    const long long at = indexOf(m_end);
    for (int ch = 0; ch < m_channels; ++ch)
      m_ipp.ippsCopy_32f(frames[ch] + done, m_history[static_cast<std::size_t>(ch)].data() + at, run);
    m_end += run;
    done += run;
  }
}

// Keeps kHistory frames behind the newest, moved back by whole blocks.
void TWaveformStretch::makeRoom(int count) {
  const long long at = indexOf(m_end);
  if (at + count <= kCapacity) return;
  // With the end at index 40001, shift is 23616 and 16385 frames are kept. Source and target can
  // overlap by a few samples, hence a move and not a copy.
  const long long shift = (at - kHistory) / kDecimation * kDecimation;
  const int keep = static_cast<int>(at - shift);
  for (TIppBuffer& h : m_history) m_ipp.ippsMove_32f(h.data() + shift, h.data(), keep);
  m_origin += shift;
}

// The channels' sum and its blocks over input frames [from, to), whole
// blocks: only where a search looks, only when it does.
void TWaveformStretch::prepare(long long from, long long to) const {
  // Rounds outwards to whole blocks: indices 1003 to 1020 become 1000 to 1024.
  const long long first = std::max(0LL, indexOf(from)) / kDecimation * kDecimation;
  const long long last = std::min<long long>(kCapacity, (indexOf(to) + kDecimation - 1) / kDecimation * kDecimation);
  if (last <= first) return;
  const int n = static_cast<int>(last - first);
  float* const sum = m_sum.data() + first;
  m_ipp.ippsCopy_32f(m_history[0].data() + first, sum, n);
  for (int ch = 1; ch < m_channels; ++ch) m_ipp.ippsAdd_32f_I(m_history[static_cast<std::size_t>(ch)].data() + first, sum, n);
  for (long long b = first / kDecimation; b < last / kDecimation; ++b) {
    const float* const block = m_sum.data() + b * kDecimation;
    // The sum is not divided by the block length, since score normalises the scale away.
    float s = 0;
    for (int i = 0; i < kDecimation; ++i) s += block[i];
    m_coarse.data()[b] = s;
  }
}

void TWaveformStretch::Steer(double inputFrame) {
  const long long wanted = std::llround(inputFrame);
  // Leaves the longest crossfade readable: with 10000 frames appended, a wish for 9800 becomes
  // 9488. The inner max keeps the clamp's bounds in order when little input is there.
  m_source = std::clamp(wanted, m_origin, std::max(m_origin, m_end - kMaxOverlap));
  m_fadeLeft = 0;
}

void TWaveformStretch::Align(const float* pattern, int count, double line, long long end, bool starting) {
  end = std::min(end, m_end);
  const int length = std::min(count, m_overlap);
  const long long at = std::llround(line);
  // The chosen place must leave a crossfade plus the coming output, or a second overlap, readable
  // before `end`. If that limit falls below the window, low follows high and a single place
  // remains.
  const long long high = std::max(m_origin, std::min(at + kAlign, end - m_overlap - std::max(count, m_overlap)));
  const long long low = std::min(high, std::max(m_origin, at - kAlign));
  float patternEnergy = 0;
  m_ipp.ippsDotProd_32f(pattern, pattern, length, &patternEnergy);
  prepare(low, high + length);
  const float* const sum = m_sum.data();
  long long best = std::clamp(at, low, high);
  double bestScore = -1e300;
  // Tries every frame, at most 1025 places, with no coarse stage; the pattern comes from outside
  // and has no block sums.
  for (long long p = low; p <= high; ++p) {
    float dot = 0, energy = 0;
    m_ipp.ippsDotProd_32f(pattern, sum + indexOf(p), length, &dot);
    m_ipp.ippsDotProd_32f(sum + indexOf(p), sum + indexOf(p), length, &energy);
    const double s = score(dot, energy, patternEnergy, p, line);
    if (s > bestScore) {
      bestScore = s;
      best = p;
    }
  }
  // Only one outgoing run can be remembered, so during a fade the source moves at once instead of
  // starting a second fade.
  if (starting || m_fadeLeft > 0) {
    m_source = best;
    m_fadeLeft = 0;
    return;
  }
  if (m_fadeLength != m_overlap) makeFades();
  m_fadeFrom = m_source;
  m_source = best;
  m_fadeLeft = m_overlap;
}

void TWaveformStretch::Render(float* const* dst, int at, int count, double lineFrom, double lineTo, long long end) {
  end = std::min(end, m_end);
  const double rate = (lineTo - lineFrom) / std::max(count, 1);
  const double drift = 1.0 - rate;  // of the run against the time line, per output frame
  // A fade under way keeps its old tables and length; the new overlap takes effect at the next
  // join or Align.
  m_overlap = overlapAt(rate);
  for (int pos = 0; pos < count;) {
    if (m_fadeLeft > 0) {
      const int n = std::min(m_fadeLeft, count - pos);
      crossfade(dst, at + pos, n);
      pos += n;
      continue;
    }
    const double line = lineFrom + rate * pos;
    // Positive when the run is ahead of the time line. At factor 2 drift is 0.5, so a run starting
    // 1536 behind lasts (1536 + 1536) / 0.5 = 6144 output frames.
    const double away = static_cast<double>(m_source) - line;
    // A run keeps an overlap's readable frames ahead, for the join that ends it.
    double run = std::min<double>(count - pos, static_cast<double>(end - m_overlap - m_source));
    if (drift > 1e-9)
      run = std::min(run, std::floor((kDrift - away) / drift));
    else if (drift < -1e-9)
      run = std::min(run, std::floor((away + kDrift) / -drift));
    // Reached at the window's edge or when readable input runs short. Join writes no output but
    // sets m_fadeLeft, so the next pass crossfades and the loop advances.
    if (run < 1) {
      join(line, drift, count - pos, end);
      continue;
    }
    const int n = static_cast<int>(run);
    copy(dst, at + pos, n);
    m_source += n;
    pos += n;
  }
}

// The run fades out into the best match on the window's far side; the
// match, the rest of this release after it and an overlap more are
// readable.
void TWaveformStretch::join(double line, double drift, int rest, long long end) {
  const long long at = std::llround(line);
  // When stretching, the run gets ahead, so the search covers the 1536 frames behind the time
  // line; when shortening, those ahead of it.
  long long low = drift > 0 ? at - kDrift : at;
  long long high = drift > 0 ? at : at + kDrift;
  high = std::min(high, end - m_overlap - std::max(rest, m_overlap));
  low = std::max(low, m_origin);
  // With too little input for the window, the latest readable place is taken, though none before
  // the history.
  if (low > high) low = high = std::max(high, m_origin);
  if (m_fadeLength != m_overlap) makeFades();
  // The pattern, the candidates and the blocks the coarse search slides into.
  prepare(std::min(low, m_source), std::max(high, m_source) + m_overlap + 2 * kDecimation);
  // m_source must still be the old run while bestMatch works, because its continuation is the
  // pattern.
  m_fadeFrom = m_source;
  m_source = bestMatch(low, high, line);
  m_fadeLeft = m_overlap;
}

// Correlation 0.95 at 1536 frames scores 0.80 and loses to 0.90 at 512 frames, which scores 0.85.
// In silence the correlation counts as 0, so the place nearest the time line wins.
double TWaveformStretch::score(double dot, double energy, double patternEnergy, long long frame, double line) const {
  const double norm = std::sqrt(energy * patternEnergy);
  const double correlation = norm > 1e-20 ? dot / norm : 0.0;
  return correlation - kDistanceCost * std::fabs(static_cast<double>(frame) - line) / kDrift;
}

long long TWaveformStretch::bestMatch(long long low, long long high, double line) const {
  long long centres[kCoarseKept];
  const int kept = coarseMatches(low, high, line, centres);
  const float* const sum = m_sum.data();
  const long long from = indexOf(m_source);
  float patternEnergy = 0;
  m_ipp.ippsDotProd_32f(sum + from, sum + from, m_overlap, &patternEnergy);
  long long best = centres[0];
  double bestScore = -1e300;
  for (int c = 0; c < kept; ++c) {
    // Each centre is refined by one block either way, cut to [low, high]; at least one place is
    // tried even if the centre lies outside.
    const long long first = std::max(low, centres[c] - kDecimation);
    const long long last = std::max(first, std::min(high, centres[c] + kDecimation));
    for (long long p = first; p <= last; ++p) {
      float dot = 0, energy = 0;
      m_ipp.ippsDotProd_32f(sum + from, sum + indexOf(p), m_overlap, &dot);
      m_ipp.ippsDotProd_32f(sum + indexOf(p), sum + indexOf(p), m_overlap, &energy);
      const double s = score(dot, energy, patternEnergy, p, line);
      if (s > bestScore) {
        bestScore = s;
        best = p;
      }
    }
  }
  return best;
}

// Candidates a whole number of blocks from the pattern's own block offset,
// compared block by block; the energies slide along.
int TWaveformStretch::coarseMatches(long long low, long long high, double line, long long* best) const {
  const int blocks = m_overlap / kDecimation;
  const long long from = indexOf(m_source);
  // Pattern and candidates start equally far into a block, so their blocks line up. With the
  // pattern at index 1003 the offset is 3, and a low index of 2000 gives q = 250, the candidate at
  // 2003.
  const long long offset = from % kDecimation;
  const float* const coarse = m_coarse.data();
  const float* const pattern = coarse + from / kDecimation;
  long long q = (indexOf(low) - offset + kDecimation - 1) / kDecimation;
  // Keeps at least one candidate when the window is narrower than a block, so bestMatch can rely
  // on centres[0].
  const long long lastQ = std::max(q, (indexOf(high) - offset) / kDecimation);
  float energy = 0, patternEnergy = 0;
  m_ipp.ippsDotProd_32f(coarse + q, coarse + q, blocks, &energy);
  m_ipp.ippsDotProd_32f(pattern, pattern, blocks, &patternEnergy);
  double e = energy;
  double scores[kCoarseKept];
  int kept = 0;
  for (; q <= lastQ; ++q) {
    float dot = 0;
    m_ipp.ippsDotProd_32f(pattern, coarse + q, blocks, &dot);
    const long long frame = q * kDecimation + offset + m_origin;
    const double s = score(dot, e, patternEnergy, frame, line);
    // Kept best first.
    int at = kept;
    while (at > 0 && scores[at - 1] < s) --at;
    if (at < kCoarseKept) {
      // Shifts the poorer entries down; once the list is full the last one drops out.
      for (int k = std::min(kept, kCoarseKept - 1); k > at; --k) {
        scores[k] = scores[k - 1];
        best[k] = best[k - 1];
      }
      scores[at] = s;
      best[at] = frame;
      kept = std::min(kept + 1, kCoarseKept);
    }
    const double leaving = coarse[q], entering = coarse[q + blocks];
    // Slides the energy by one block instead of summing it anew. Rounding could take it below
    // zero, which the square root in score can't accept.
    e = std::max(0.0, e + entering * entering - leaving * leaving);
  }
  return kept;
}

// Leaves m_source where it is; Render advances it, whereas crossfade moves its own positions.
void TWaveformStretch::copy(float* const* dst, int at, int count) {
  const long long from = indexOf(m_source);
  for (int ch = 0; ch < m_channels; ++ch)
    m_ipp.ippsCopy_32f(m_history[static_cast<std::size_t>(ch)].data() + from, dst[ch] + at, count);
}

void TWaveformStretch::crossfade(float* const* dst, int at, int count) {
  // A fade may be split between releases: after 100 of 256 frames, 156 are left and the next call
  // goes on at table index 100.
  const int done = m_fadeLength - m_fadeLeft;
  const long long out = indexOf(m_fadeFrom), in = indexOf(m_source);
  for (int ch = 0; ch < m_channels; ++ch) {
    const float* const h = m_history[static_cast<std::size_t>(ch)].data();
    m_ipp.ippsMul_32f(h + out, m_fadeOut.data() + done, dst[ch] + at, count);
    m_ipp.ippsAddProduct_32f(h + in, m_fadeIn.data() + done, dst[ch] + at, count);
  }
  // Both runs advance together, so when the fade ends m_source already stands behind the faded-in
  // part and plain copying continues from there.
  m_fadeFrom += count;
  m_source += count;
  m_fadeLeft -= count;
}
