// The grains' overlap-add and the release of finished output. Each grain
// (a windowed, resynthesised frame) is added at its place; each released
// output frame is divided by the window sum of the grains that made it, the
// level of sound whose grains agree (a partial, an onset). Where they agree
// only in part (noise) their sum is weaker than each of them; the release is
// then raised to the grains' own mean power, which is their summed squares
// over the summed fourth powers of the window (only half of that rise, in
// dB, where grains spread apart to more than 1.25 analysis hops). A limiter keeps the output
// within the input's peak.
//
// Position m_start of every accumulator is the next output frame to release;
// the accumulators have room for kRoomFactor times the length asked for, so
// that what grains have reached is moved back only now and then.
//
// Thread contract: one thread at a time.
#pragma once

#include <vector>

#include "IppResources.h"

class TOverlapAdd {
 public:
  // Accumulators of `length` frames for `channels` channels and grains of
  // `frameSize` frames about `hop` apart. Throws std::bad_alloc.
  TOverlapAdd(const TIppFunctions& ipp, int channels, int frameSize, int length, double hop);

  void Reset();
  // The average distance of the grains from now on.
  void SetHop(double hop);
  // The input's largest magnitude so far is the limiter's ceiling.
  void NoteInputPeak(float peak);
  float InputPeak() const { return m_inputPeak; }
  // Adds one channel's grain, `frame` times `window`, at `offset`: in one
  // pass, the product is not stored.
  void AddGrain(int channel, const float* frame, const float* window, int offset);
  // Adds the window of a grain at `offset` to the sums that normalise, and
  // the power the frames would bring as plain copies.
  void AddWindows(const float* const* frames, int offset);
  // Writes the next `count` output frames of every channel to
  // dst[ch][at...] and moves the accumulators on.
  void Release(float* const* dst, int at, int count);

 private:
  void normalise(int count);
  void matchLevel(int count);
  void limit(float* const* dst, int at, int count);
  void writeOutput(float* const* dst, int at, int count);
  void shift(int count);
  // The accumulator's frame `offset` frames after the next one to release.
  float* frameOf(TIppBuffer& accumulator, int offset) { return accumulator.data() + m_start + offset; }

  static constexpr int kRoomFactor = 4;

  const TIppFunctions& m_ipp;
  int m_channels;
  int m_frameSize;
  int m_length;          // the frames from the next release on that grains reach
  int m_start = 0;       // the next frame to release, in the accumulators
  int m_extent = 0;      // the accumulators are 0 from m_start + m_extent on
  double m_windowFloor;  // the least window sum divided by; a gap fades, never blows up
  double m_fourthFloor;  // the same for the sum of the window's fourth powers
  double m_riseShare;    // the share (in dB) of the level rise taken, less where grains spread

  double m_levelGain;       // the last release's rise for grains that only partly agree
  double m_mixedEnergy;     // the releases' energy as divided by the window sum, decaying
  double m_expectedEnergy;  // the grains' own mean power over the same releases
  double m_limit;           // below 1 while output is held to the input's peak
  float m_inputPeak;        // the largest input magnitude since Reset

  TIppBuffer m_windowSquare;     // frameSize, Hann^2: what one grain adds to the window sum
  TIppBuffer m_windowFourth;     // frameSize, Hann^4
  std::vector<TIppBuffer> m_ola;  // per channel, kRoomFactor * length
  TIppBuffer m_windowSum;        // kRoomFactor * length, the grains' window sum
  TIppBuffer m_squareSum;        // kRoomFactor * length, the frames' squares under Hann^4, over grains and channels
  TIppBuffer m_fourthSum;        // kRoomFactor * length, the window's fourth powers summed over grains
  TIppBuffer m_gain;             // length, the gain of each frame being released
  TIppBuffer m_product;          // length, scratch for products summed at once
};
