// Conversions of one channel between an interleaved buffer and a planar run
// of floats. The caller has validated the sample type and the counts.
#pragma once

#include "AudioSamples.h"

namespace zarn::detail {

// Bytes of one interleaved element of a valid sample type.
int elementBytes(SampleType type);

// Reads elements channel, channel + stride, ... of data into dst[0..frames).
void convertFromInterleaved(SampleType type, const void* data, int channel, int stride,
                            int frames, float* dst);

// Writes src[0..frames) to elements channel, channel + stride, ... of data.
// Integer codes are rounded to nearest, ties to even, whatever rounding mode
// the calling thread has set.
void convertToInterleaved(SampleType type, const float* src, int channel, int stride,
                          int frames, void* data);

// Holds round-to-nearest for its lifetime and restores the caller's mode.
class RoundToNearest {
 public:
  RoundToNearest();
  ~RoundToNearest();
  RoundToNearest(const RoundToNearest&) = delete;
  RoundToNearest& operator=(const RoundToNearest&) = delete;

 private:
  int _previousMode;
};

}  // namespace zarn::detail
