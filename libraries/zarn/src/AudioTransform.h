// zarn's interface for transforms that consume every frame of one container
// and append their result to another.
#pragma once

#include "AudioSamples.h"

class TAudioTransform {
 public:
  virtual void Reset() = 0;
  // Returns the frames appended to each channel of the output.
  virtual int Process(TAudioSamples& InputAudioSamples, TAudioSamples& OutputAudioSamples) = 0;
  // Pushes the held-back frames out with silence behind them, then resets.
  virtual int Flush(TAudioSamples& OutputAudioSamples);
  virtual double GetStretch() = 0;
  virtual int GetLatency() = 0;
  virtual ~TAudioTransform() {}
};
