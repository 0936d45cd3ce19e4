// Measures of a stretched rendering against the ground truth, the same
// score rendered at the stretched tempo:
// - spectral distance: mean |dB| between log-mel spectra (64 bands, 40 ms
//   frames every 10 ms), each channel;
// - onset timing: onsets found alike in both (spectral flux every 1 ms);
//   those of the truth that belong to a note of the score (from 10 ms before
//   its start to 80 ms after) are matched one to one within 50 ms with the
//   stretch's; median and 90th percentile of |error| and the share of the
//   truth's onsets matched;
// - lag: the delay of the stretched rendering against the truth, by
//   cross-correlating their onset strengths; the other measures are taken
//   with the stretched rendering moved back by it;
// - lag by pitch change: the same delay found from where the notes' pitches
//   change, for sustained music whose onsets are too soft to place (bowed
//   chords): the rise of a semitone-spaced spectrum every 5 ms, correlated
//   as a whole and in 2 s windows; reported only;
// - pre-echo: high-passed energy 50 to 5 ms before each onset against 5 ms
//   before to 20 ms after, median over the onsets, dB;
// - level: energy per frame against the original's, dB.
#pragma once

#include <vector>

#include "MusicRender.h"

namespace zarn_music {

struct OnsetTiming {
  double medianMs = 0, p90Ms = 0;
  double matched = 0;  // share of the truth's onsets, 0 to 1
};

// A lag found by cross-correlation and how sharp its peak is: the span of
// lags whose correlation is within 90 % of the peak's, ms.
struct LagPeak {
  double lagMs = 0;
  double widthMs = 0;
};

struct Scores {
  double spectralDb = 0;
  OnsetTiming onsets;
  double lagMs = 0;
  LagPeak pitchLag;
  // By pitch change in 2 s windows of the truth that hold a change, ms.
  std::vector<double> localPitchLagsMs;
  double preEchoDb = 0;
  double levelDb = 0;
};

// The truth's analysis, made once and compared with each stretch of it.
class GroundTruth {
 public:
  // `original` is the score at its own tempo; `truth` at tempo / factor,
  // whose notes start at `noteOnsets` (ms).
  GroundTruth(const Stereo& original, const Stereo& truth, double factor, const std::vector<double>& noteOnsets);

  // `stretched` is `original` stretched by the factor.
  Scores score(const Stereo& stretched) const;
  // The original's own onsets, placed at factor x time, against the truth's:
  // what the onset measures give for a perfect stretch, the floor of a
  // rendering at another tempo.
  OnsetTiming floorOfOnsets() const { return _floor; }
  // The original's own onsets, each kept at its distance after its note's
  // start, against the truth's: what they give where the sound within each
  // note keeps its own time, as the synthesiser renders it at any tempo.
  // Where this is far below the floor, the notes' attacks come late within
  // their sound (a plucked bass's, 20 ms after its note starts) and the truth
  // keeps them there: a stretch, perfect or not, moves them by the factor.
  OnsetTiming retimedOnsets() const { return _retimed; }
  // The truth's own pre-echo, and its level against the original.
  double truthPreEchoDb() const { return _truthPreEcho; }
  double truthLevelDb() const;
  // The share of the score's note onsets that the truth's onsets find.
  double notesFound() const { return _notesFound; }
  // How long after a note's event its sound begins, ms: the synthesiser's
  // own delay, the same at every tempo. A perfect stretch with latency L
  // therefore lags the truth by L + (factor - 1) x this delay.
  double renderDelayMs() const { return _renderDelayMs; }

 private:
  double _factor;
  double _originalEnergy;
  Stereo _truth;
  std::vector<std::vector<float>> _mel[2];  // per channel: frame x band, dB
  float _floorPower;                        // of the mel bands, -80 dB from the loudest
  std::vector<float> _strength;             // onset strength, one value per ms
  std::vector<float> _pitchStrength;        // pitch change strength, one value per kPitchHopMs
  std::vector<double> _onsets;              // ms
  OnsetTiming _floor;
  OnsetTiming _retimed;
  double _truthPreEcho;
  double _notesFound;
  double _renderDelayMs = 0;
};

// Measures shared with the metric's own test.
std::vector<float> onsetStrength(const Stereo& s);
std::vector<double> onsetsOf(const std::vector<float>& strength);
// Of `found`, the first one within -10 to +80 ms of each note onset.
std::vector<double> onsetsOfNotes(const std::vector<double>& found, const std::vector<double>& noteOnsets);
OnsetTiming matchOnsets(const std::vector<double>& truth, const std::vector<double>& found);
// The lag in ms that best lines `found` up with `truth`.
double lagOf(const std::vector<float>& truth, const std::vector<float>& found);

// Pitch change strength: per frame every kPitchHopMs, the rise since 20 ms
// before of the power of each semitone band (65 Hz to 8 kHz, from 43 ms
// frames), compressed and summed over the bands: large where a note of a
// new pitch begins, small while a chord is held.
constexpr double kPitchHopMs = 5;
std::vector<float> pitchChangeStrength(const Stereo& s);
// The lag that best lines `found` up with `truth` (both pitch change
// strengths, less their means), from -100 to +300 ms, refined between
// frames by a parabola. The truth's first 250 ms, its first sound rising
// from silence in every band at once, are left out: they would outweigh
// the changes of pitch.
LagPeak pitchLagOf(const std::vector<float>& truth, const std::vector<float>& found);
// The same lag in 2 s windows of the truth every 1 s, searched within 60 ms
// of `aroundMs`; windows in which the truth's pitch holds are left out.
std::vector<double> localPitchLagsOf(const std::vector<float>& truth, const std::vector<float>& found, double aroundMs);

}  // namespace zarn_music
