/*
 * Sizes and allocates the buffers of a stretch, hands their addresses to the per-channel pointers,
 * fills the two windows and puts the stages in their starting state. The vectors own the memory;
 * the pointers only borrow it. The constructor ends in Reset, so a new state and a reset one start
 * alike, apart from fill.
 */
#include "PvocState.h"

#include <cmath>

#include "StretchMath.h"

namespace {

// The smallest order with 2^order >= length: 1024 gives 10, and so does 1000.
int orderOf(int length) {
  int order = 0;
  while ((1 << order) < length) ++order;
  return order;
}

// Room for the farthest grain at any factor, its frame and the most frames
// released before it.
int overlapLength() {
  return (TGrainPlacer::MaxOffset() + TPvocState::kFrameSize + TGrainPlacer::MaxRelease() + 2 + 15) & ~15;
}

}  // namespace

TPvocState::TPvocState(const TIppFunctions& ipp, int nChannels, float factor)
    : channels(nChannels),
      placer(factor),
      fft(ipp, orderOf(kFrameSize)),
      anaWindow(ipp, kFrameSize),
      synthWindow(ipp, kFrameSize),
      work(ipp, kFrameSize + 2),
      grain(ipp, kFrameSize),
      onsets(kHop),
      locker(ipp, kFrameSize, kHop),
      overlapAdd(ipp, nChannels, kFrameSize, overlapLength(), placer.Hop()),
      wave(ipp, nChannels),
      chooser(kHop) {
  // Reserved in full, so that adding a buffer never moves the ones before it: two channels take
  // six here.
  frames.reserve(3 * static_cast<std::size_t>(nChannels));
  for (int ch = 0; ch < nChannels; ++ch) {
    input[ch] = frames.emplace_back(ipp, kFrameSize).data();
    spectrum[ch] = frames.emplace_back(ipp, kFrameSize + 2).data();
    previous[ch] = frames.emplace_back(ipp, kFrameSize + 2).data();
  }
  releases.reserve(2 * static_cast<std::size_t>(nChannels));
  for (int ch = 0; ch < nChannels; ++ch) {
    pvRelease[ch] = releases.emplace_back(ipp, TGrainPlacer::MaxRelease()).data();
    waveRelease[ch] = releases.emplace_back(ipp, TGrainPlacer::MaxRelease()).data();
  }
  const double n = kFrameSize;
  for (int i = 0; i < kFrameSize; ++i) {
    const double w = zarn_math::periodicHann(i, kFrameSize);
    anaWindow.data()[i] = static_cast<float>(w);
    synthWindow.data()[i] = static_cast<float>(w / n);
  }
  Reset();
}

// The synthesis phases start from the analysis phases again.
void TPvocState::Reset() {
  // Covers spectrum and previous whichever way round their pointers have been swapped, as both
  // point into frames.
  for (TIppBuffer& buffer : frames) buffer.clear();
  placer.Reset(fill);
  onsets.Reset();
  locker.Reset();
  overlapAdd.Reset();
  wave.Reset();
  chooser.Reset();
  inputFrames = 0;
  outputFrames = 0;
  inputEnd = LLONG_MAX;
}
