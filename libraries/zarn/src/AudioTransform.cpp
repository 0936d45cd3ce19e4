/*
 * Flushes by feeding GetLatency() frames of silence through Process; a latency of zero or less
 * returns without calling Reset.
 */
#include "AudioTransform.h"

int TAudioTransform::Flush(TAudioSamples& OutputAudioSamples) {
  const int latency = GetLatency();
  if (latency <= 0) return 0;
  TAudioSamples silence(OutputAudioSamples.GetNumOfChannels(), latency);
  silence.SetZero();
  const int appended = Process(silence, OutputAudioSamples);
  Reset();
  return appended;
}
