/*
 * Holds planar float audio as a first-in, first-out queue: channel c starts at c * _capacity, and
 * its first _frames floats are valid. AppendInterleaved grows the container through SetNumOfFrames
 * and converts new samples in behind the old ones; ExtractInterleaved converts from the front,
 * then has RemoveFrames shift the rest down. One extra float behind the last channel holds a guard
 * value, which the methods that change the container verify on entry and before a normal return.
 */
#include "AudioSamples.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SampleConversions.h"

namespace zarn::detail {

void failCheck(const char* expression, const char* file, int line) {
  throw zarn_exception(std::string("assertion failed (") + expression + ") in file " + file +
                       " at line " + std::to_string(line));
}

}  // namespace zarn::detail

namespace {

// Exactly representable as a float, so the guard can be compared with != and no tolerance.
constexpr float kGuardValue = 17.0f;

// Left uninitialised on purpose: appended frames overwrite it anyway.
std::unique_ptr<float[]> allocateStorage(int channels, int frames) {
  // The extra element is the guard's slot; widening before the multiplication keeps the size out
  // of int arithmetic.
  return std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(channels) * frames + 1);
}

// STUninitialized passes too: only values outside 0 to 7 are refused.
bool isKnownSampleType(SampleType type) {
  const int value = type;
  return value >= STUninitialized && value <= STFloat64;
}

}  // namespace

TAudioSamples::TAudioSamples(int nChannels, int nFrames) {
  ZARN_CHECK(nChannels > 0);
  ZARN_CHECK(nChannels <= NMAX_CHANNELS);
  ZARN_CHECK(nFrames >= 0);
  // Dividing avoids overflowing the product under test, and relies on nChannels > 0 having been
  // checked first.
  ZARN_CHECK(nFrames < INT_MAX/nChannels);
  _data = allocateStorage(nChannels, nFrames);
  ZARN_CHECK(_data != 0);
  _channels = nChannels;
  _frames = _capacity = nFrames;
  // guard() finds its slot from _channels and _capacity, so both must be set by now.
  guard() = kGuardValue;
}

TAudioSamples::~TAudioSamples() { verifyGuard(); }

// Something wrote past the storage: nothing about the heap can be trusted
// any more, so the process ends here rather than unwinding through it.
void TAudioSamples::verifyGuard() const {
  if (guard() != kGuardValue) std::abort();
}

float* TAudioSamples::GetChannelPtr(int channel) {
  ZARN_CHECK(channel >= 0 && channel < _channels);
  return _data.get() + static_cast<std::size_t>(channel) * _capacity;
}

float* TAudioSamples::GetSamplePtr(int channel, int n) {
  // n may equal _frames, which gives the position just past the channel's last valid frame.
  ZARN_CHECK(channel >= 0 && channel < _channels && n >= 0 && n <= _frames);
  return _data.get() + static_cast<std::size_t>(channel) * _capacity + n;
}

void TAudioSamples::SetNumOfFrames(int nNewFrames) {
  verifyGuard();
  ZARN_CHECK(nNewFrames >= 0);
  ZARN_CHECK(nNewFrames < INT_MAX/_channels);
  if (nNewFrames > _capacity) {
    std::unique_ptr<float[]> newData = allocateStorage(_channels, nNewFrames);
    ZARN_CHECK(newData != 0);
    newData[static_cast<std::size_t>(_channels) * nNewFrames] = kGuardValue;
    // The channel stride is the capacity, so each channel is copied separately: growing from 100
    // to 150 frames moves channel 1 from index 100 to 150.
    for (int c = 0; c < _channels; ++c) {
      std::memcpy(newData.get() + static_cast<std::size_t>(c) * nNewFrames,
                  _data.get() + static_cast<std::size_t>(c) * _capacity,
                  static_cast<std::size_t>(_frames) * sizeof(float));
    }
    _data = std::move(newData);
    _capacity = nNewFrames;
  }
  _frames = nNewFrames;
  verifyGuard();
}

void TAudioSamples::RemoveFrames(int nFramesToRemove) {
  verifyGuard();
  ZARN_CHECK((nFramesToRemove >= 0) && (nFramesToRemove <= GetNumOfFrames()));
  const int kept = _frames - nFramesToRemove;
  if (nFramesToRemove > 0 && kept > 0) {
    for (int c = 0; c < _channels; ++c) {
      float* channel = _data.get() + static_cast<std::size_t>(c) * _capacity;
      // The ranges can overlap, hence memmove: removing 3 of 10 frames moves 7 frames down by 3.
      std::memmove(channel, channel + nFramesToRemove, static_cast<std::size_t>(kept) * sizeof(float));
    }
  }
  _frames = kept;
  verifyGuard();
}

void TAudioSamples::SetZero() {
  verifyGuard();
  for (int c = 0; c < _channels; ++c) {
    float* channel = _data.get() + static_cast<std::size_t>(c) * _capacity;
    std::fill(channel, channel + _frames, 0.0f);
  }
  verifyGuard();
}

void TAudioSamples::AppendInterleaved(int nInFrames, const void* data, SampleType sampletype) {
  verifyGuard();
  if (!isKnownSampleType(sampletype)) ZARN_FAIL("sampletype == STUninitialized");
  ZARN_CHECK(nInFrames >= 0);
  ZARN_CHECK(nInFrames < INT_MAX/_channels);
  // Taken before SetNumOfFrames changes _frames, as the new samples start here in each channel.
  const int old = _frames;
  // A sum past INT_MAX is handed on as INT_MAX so that SetNumOfFrames refuses
  // it with its own check instead of the addition overflowing.
  const long long wanted = static_cast<long long>(old) + nInFrames;
  SetNumOfFrames(wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted));
  if (nInFrames > 0) {
    zarn::detail::RoundToNearest nearest;
    for (int c = 0; c < _channels; ++c) {
      zarn::detail::convertFromInterleaved(sampletype, data, c, _channels, nInFrames,
                                           _data.get() + static_cast<std::size_t>(c) * _capacity + old);
    }
  }
  verifyGuard();
}

int TAudioSamples::ExtractInterleaved(void* data, SampleType sampletype, int nOutFrames) {
  verifyGuard();
  if (!isKnownSampleType(sampletype)) ZARN_FAIL("sampletype == STUninitialized");
  ZARN_CHECK(nOutFrames >= 0);
  // Asking for 480 frames when 300 are held converts and returns 300, leaving the container empty.
  const int n = nOutFrames < _frames ? nOutFrames : _frames;
  if (n > 0) {
    zarn::detail::RoundToNearest nearest;
    for (int c = 0; c < _channels; ++c) {
      zarn::detail::convertToInterleaved(sampletype, _data.get() + static_cast<std::size_t>(c) * _capacity,
                                         c, _channels, n, data);
    }
  }
  RemoveFrames(n);
  verifyGuard();
  return n;
}
