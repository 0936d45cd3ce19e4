// Finds onsets in the input and where each begins. Two energies are watched
// in blocks of kBlock samples, summed over the channels: the high-pass one
// (the squared sample-to-sample difference), which drums, plucks and
// consonants raise, and the plain one (the squared sample), which a bass
// note or a soft attack raises with little high-frequency energy. An onset
// is a block whose energy is kOnsetRatio (kLowOnsetRatio for the plain one)
// times its background, the mean of the kBackgroundBlocks blocks that end
// kGapBlocks before it (so that a rise already under way does not hide
// itself), and above a floor of about -80 dB per sample. Its start is found
// by walking back from the block's largest sample of that energy while the
// energy stays above the background: the stretcher keeps that sample in its
// place, and an onset is heard where its sound begins, not where it is
// loudest. Under held notes the first milliseconds of an attack lie below
// the background of the first difference; the second difference, a steeper
// high-pass, lets less of the held notes through, and a high-pass onset
// starts where that walk ends if it is earlier, by at most kSharpLead. It
// remembers the energies of the last blocks across calls, so it sees every
// hop of the stream exactly once, in order.
//
// Thread contract: one thread at a time.
#pragma once

#include <array>
#include <vector>

class TOnsetDetector {
 public:
  static constexpr int kBlock = 64;
  static constexpr double kOnsetRatio = 8.0;
  static constexpr double kLowOnsetRatio = 16.0;
  static constexpr int kBackgroundBlocks = 16;
  static constexpr int kGapBlocks = 2;
  // How far before the hop an onset's start is looked for.
  static constexpr int kLookBack = 768;
  // How much earlier than the first difference's walk the second
  // difference's may put a start, 1 ms at 48 kHz: under drums and noise the
  // second difference's background is no steadier, and a longer walk would
  // reach into it.
  static constexpr int kSharpLead = 48;

  // hop: a multiple of kBlock.
  explicit TOnsetDetector(int hop);

  // The next hop: hopStart[ch] points at its first sample, and the
  // kLookBack + 1 samples before it must be readable. True on an onset,
  // with `onsetAt` the sample where it begins, counted from the hop's first
  // (from -kLookBack to hop - 1).
  bool Detect(const float* const* hopStart, int channels, int& onsetAt);
  // Forgets the energy of earlier hops.
  void Reset();

 private:
  enum Measure { kHighPass, kPlain, kMeasures };

  // One energy's recent blocks, a ring whose oldest entry is at `next`,
  // held twice in a row so that its oldest entries are read in one run.
  struct Blocks {
    static constexpr std::size_t kRing = kBackgroundBlocks + kGapBlocks;
    std::array<double, 2 * kRing> energy{};
    std::size_t next = 0;
    double background() const;
    void remember(double blockEnergy);
  };

  void energies(const float* const* hopStart, int channels, int from, int to);
  void sumBlocks();
  int startOf(const float* const* hopStart, int channels, Measure measure, int peakAt, double background);
  int sharpStartOf(const float* const* hopStart, int channels, int peakAt);

  int m_hop;
  double m_floor;  // per block
  std::array<Blocks, kMeasures> m_blocks;
  // Per measure and sample from kLookBack before the hop, summed over the channels.
  std::array<std::vector<float>, kMeasures> m_energy;
  // The squared second difference, the same way; filled for a high-pass onset.
  std::vector<float> m_sharp;
  // Per block of the hop, its sum of each energy (Measure order).
  std::vector<double> m_blockEnergy;
};
