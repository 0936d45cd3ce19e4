/*
 * Builds flushing on the virtual GetLatency, Process and Reset, and makes the two optional calls
 * refuse by default.
 */
#include "AudioTransform.h"

int TAudioTransform::Flush(TAudioSamples& OutputAudioSamples) {
  const int latency = GetLatency();
  // With no latency, Reset is not called either.
  if (latency <= 0) return 0;
  TAudioSamples silence(OutputAudioSamples.GetNumOfChannels(), latency);
  silence.SetZero();
  const int appended = Process(silence, OutputAudioSamples);
  Reset();
  return appended;
}

void TAudioTransform::SetFactor(double) { ZARN_FAIL("SetFactor on a transform of fixed factor"); }

int64_t TAudioTransform::GetOutputFrameOf(int64_t) const { ZARN_FAIL("GetOutputFrameOf on a transform without a time line"); }
