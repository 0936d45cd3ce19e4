// Which of the two stretches makes the output, release by release: the
// phase vocoder wherever onsets come often (it places them exactly, and
// holds decaying sounds without repeating them), the waveform copy in
// sustained passages, where an onset comes at most once in kSparse input
// frames (it keeps their fine structure at its own speed). Onsets less than
// kOnsetRefractory apart are one sound growing. The input runs ahead of the
// output by the stretcher's look-ahead, so an onset is seen before it
// reaches the output: the waveform path hands back to the phase vocoder
// within the one release, and takes over again only once the onset and
// kSettle input frames after it are behind the output, fading in over
// kFadeInReleases releases. The start of the stream counts as an onset, and
// so does an offset: a hop kOffsetDrop quieter than the kRecentHops before
// it, the end of a sound (or of the stream, where zeros follow), which the
// copy, straying from the time line, would bring early or late.
//
// The share of the waveform path goes from 0 (all phase vocoder) to 1 (all
// waveform); the mix is power-complementary.
//
// Thread contract: one thread at a time.
#pragma once

enum class TStretchPath {
  kChosen,        // per passage, as above
  kPhaseVocoder,  // everywhere
  kWaveform,      // everywhere
};

class TStretchPathChooser {
 public:
  static constexpr long long kSparse = 96000;
  static constexpr long long kSettle = 4800;
  // Until a second onset has come the onsets' pace is unknown: the first
  // passage waits longer.
  static constexpr long long kFirstSettle = 24000;
  static constexpr long long kOnsetRefractory = 1024;
  static constexpr int kFadeInReleases = 4;
  static constexpr double kOffsetDrop = 1e-3;  // -30 dB
  static constexpr int kRecentHops = 8;

  struct TShare {
    double from;  // at the release's first output frame
    double to;    // after its last
    bool start;   // the waveform path made none of the last release
    bool offset;  // the newest hop is an offset
  };

  // hop: the input frames from one release to the next.
  explicit TStretchPathChooser(int hop) : m_hop(hop) {}

  // Takes effect at Reset.
  void SetPath(TStretchPath path) { m_path = path; }
  void Reset();
  // The next release's share, after a frame whose newest hop held an onset
  // or not and has `energy` (summed over the channels); the output lags the
  // newest input by `lookAhead` input frames.
  TShare Next(bool onset, double energy, double lookAhead);

 private:
  int m_hop;
  TStretchPath m_path = TStretchPath::kChosen;
  long long m_sinceOnset = 0;     // input frames since the last onset
  long long m_sinceEarlier = 0;   // since the onset before it
  double m_recent[kRecentHops] = {};  // the last hops' energies, a ring
  int m_next = 0;
  double m_share = 0;
  bool m_running = false;  // the last release had some of the waveform path
};
