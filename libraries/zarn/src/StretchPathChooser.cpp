/*
 * Decides, once per release, how much of the output the waveform path makes. Next compares the
 * hop's energy with a ring of recent ones, advances two onset counters and moves the share toward
 * the target they give.
 */
#include "StretchPathChooser.h"

#include <algorithm>

namespace {

// Long before any input: the start counts as the last onset, none before.
constexpr long long kLongAgo = 1LL << 40;

}  // namespace

void TStretchPathChooser::Reset() {
  m_sinceOnset = 0;
  m_sinceEarlier = kLongAgo;
  m_share = m_path == TStretchPath::kWaveform ? 1.0 : 0.0;
  m_running = false;
  for (double& e : m_recent) e = 0;
  m_next = 0;
}

TStretchPathChooser::TShare TStretchPathChooser::Next(bool onset, double energy, double lookAhead) {
  double recent = 0;
  for (double e : m_recent) recent += e;
  // Compared before the ring takes this hop in. While the ring is all zero, no hop counts as an
  // offset.
  const bool offset = energy < kOffsetDrop * recent / kRecentHops;
  m_recent[m_next] = energy;
  m_next = (m_next + 1) % kRecentHops;
  onset = onset || offset;
  m_sinceEarlier = std::min(m_sinceEarlier + m_hop, kLongAgo);
  if (onset) {
    // An onset within the refractory time only restarts m_sinceOnset. That counter has not yet
    // taken in this hop, hence the addition.
    if (m_sinceOnset >= kOnsetRefractory) m_sinceEarlier = m_sinceOnset + m_hop;
    m_sinceOnset = 0;
  } else {
    m_sinceOnset = std::min(m_sinceOnset + m_hop, kLongAgo);
  }
  double target = 0;
  if (m_path == TStretchPath::kWaveform)
    target = 1;
  else if (m_path == TStretchPath::kChosen)
    target = m_sinceOnset >= lookAhead + (m_sinceEarlier >= kLongAgo ? kFirstSettle : kSettle) &&
                     m_sinceEarlier >= kSparse
                 ? 1
                 : 0;
  const double from = m_share;
  // Up by a quarter per release, 0, 0.25, 0.5, 0.75, 1, but down at once.
  m_share = target > from ? std::min(target, from + 1.0 / kFadeInReleases) : target;
  const TShare share{from, m_share, !m_running, offset};
  m_running = m_share > 0;
  return share;
}
