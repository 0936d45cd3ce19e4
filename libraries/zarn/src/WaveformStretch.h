// The stretch of sustained sound in the time domain: the output is the input
// copied verbatim, in runs that follow the stretcher's time line within
// kDrift frames, joined by short crossfades where a run would stray
// farther. A run drifts from the time line by (1 - 1/factor) per output
// frame; its join lands on the window's far side from where it drifted
// (behind the time line when the run ran ahead, ahead when it fell behind),
// at the place whose waveform is most like the run's own continuation: the
// normalised correlation of the channels' sum over the crossfade, a little
// less the farther from the time line. The kCoarseKept best places of an
// 8-fold decimated copy are refined frame by frame. So partials, an
// ensemble's beating and vibrato go on at their own speed, and joins are
// few. Where the factor is large, runs are repeated more often: the
// crossfade grows from kMinOverlap at factor 1.5 to kMaxOverlap at 2.
//
// It keeps its own history of the input (kHistory frames behind the newest)
// and never reads input it has not been given: a run stops, and a join
// looks, so that the crossfade and the rest of the release are readable.
//
// Thread contract: one thread at a time.
#pragma once

#include <vector>

#include "IppResources.h"

class TWaveformStretch {
 public:
  static constexpr int kMinOverlap = 256;  // the crossfade at a join, and the span compared
  static constexpr int kMaxOverlap = 512;
  static constexpr int kDrift = 1536;      // how far a run may stray from the time line
  static constexpr int kHistory = 16384;   // input kept behind the newest frame
  static constexpr int kDecimation = 8;
  static constexpr int kCoarseKept = 5;
  static constexpr int kAlign = 512;
  // What a match loses in correlation per kDrift frames from the time line.
  static constexpr double kDistanceCost = 0.15;

  // Throws std::bad_alloc.
  TWaveformStretch(const TIppFunctions& ipp, int channels);

  // Forgets the input: what follows is input frame 0, and before it is
  // silence.
  void Reset();
  // Appends `count` frames of every channel (already finite and bounded).
  void Append(const float* const* frames, int count);
  // Input frames appended since Reset.
  long long Available() const { return m_end; }
  // The next output frame continues at input frame `inputFrame` (as far as
  // the input reaches), without a crossfade: for a start, where the output
  // came from elsewhere.
  void Steer(double inputFrame);
  // Where the output comes from elsewhere (`pattern`, the channels' sum of
  // the next `count` output frames as the other path makes them): the copy
  // moves to the place within kAlign of the time line at `line` that is
  // most like it, so that the two agree where they mix. At once when
  // `starting`, otherwise through a crossfade. Reads input before `end`.
  void Align(const float* pattern, int count, double line, long long end, bool starting);
  // Writes `count` output frames to dst[ch][at...]; the time line puts the
  // first at input frame `lineFrom` and the one after the last at `lineTo`.
  // Input from `end` on is not copied (an onset the phase vocoder places),
  // apart from the rest of a crossfade under way.
  void Render(float* const* dst, int at, int count, double lineFrom, double lineTo, long long end);

 private:
  void join(double line, double drift, int rest, long long end);
  // The best match for the continuation of m_source within [low, high]
  // (input frames, readable for the overlap), near `line`.
  long long bestMatch(long long low, long long high, double line) const;
  // The coarse search's best places, best first; how many.
  int coarseMatches(long long low, long long high, double line, long long* best) const;
  double score(double dot, double energy, double patternEnergy, long long frame, double line) const;
  void makeFades();
  void copy(float* const* dst, int at, int count);
  void crossfade(float* const* dst, int at, int count);
  void makeRoom(int count);
  void prepare(long long from, long long to) const;
  // Index into the history buffers of input frame `frame`.
  long long indexOf(long long frame) const { return frame - m_origin; }

  const TIppFunctions& m_ipp;
  int m_channels;
  std::vector<TIppBuffer> m_history;  // per channel
  // Scratch of the searches, indexed as the history: the channels' sum, and
  // it summed over blocks of kDecimation frames.
  mutable TIppBuffer m_sum;
  mutable TIppBuffer m_coarse;
  TIppBuffer m_fadeIn;                // m_fadeLength, raised cosine rising
  TIppBuffer m_fadeOut;               // m_fadeLength, 1 - m_fadeIn
  long long m_origin;                 // the input frame at index 0 of the history
  long long m_end;                    // input frames appended
  long long m_source;                 // the input frame the next output frame copies
  long long m_fadeFrom;               // the run being faded out, while m_fadeLeft > 0
  int m_fadeLeft;
  int m_overlap = kMinOverlap;        // of the current factor
  int m_fadeLength = 0;               // of the fade tables
};
