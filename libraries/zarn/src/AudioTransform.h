// zarn's interface for transforms that consume every frame of one container
// and append their result to another.
#pragma once

#include <cstdint>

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
  // Input given to Process after the call is transformed with `factor`;
  // nothing held is dropped. A transform of fixed factor refuses (throws
  // zarn_exception).
  virtual void SetFactor(double factor);
  // The output frame at which input frame `inputFrame` comes out, both
  // counted since construction or Reset. A transform without a time line
  // refuses (throws zarn_exception).
  virtual int64_t GetOutputFrameOf(int64_t inputFrame) const;
  virtual ~TAudioTransform() {}
};
