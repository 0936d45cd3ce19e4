// Finds onsets in the input: a hop whose high-pass energy (the channels'
// summed squared sample-to-sample difference) is kOnsetRatio times the mean
// of the three hops before it and above a floor of about -80 dB per sample.
// It remembers the energy of the last hops across calls, so it sees every
// hop of the stream exactly once, in order.
//
// Thread contract: one thread at a time.
#pragma once

#include <array>
#include <vector>

class TOnsetDetector {
 public:
  static constexpr double kOnsetRatio = 10.0;

  explicit TOnsetDetector(int hop);

  // The next hop: hopStart[ch] points at its first sample, and the sample
  // before it (hopStart[ch][-1]) must be readable. True on an onset, with
  // `peakAt` the hop's sample of the largest difference.
  bool Detect(const float* const* hopStart, int channels, int& peakAt);
  // Forgets the energy of earlier hops.
  void Reset();

 private:
  int m_hop;
  double m_floor;
  std::array<double, 3> m_hopEnergy{};
  std::vector<float> m_difference;  // per sample of the hop, summed over the channels
};
