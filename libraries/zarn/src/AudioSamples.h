// zarn's planar multichannel float container, its interleaved sample formats
// and the library's error type.
//
// Thread contract: a container has no lock; one thread at a time uses it.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Every failed precondition of the library is reported as a zarn_exception,
// always before the operation has changed anything.
class zarn_exception : public std::runtime_error {
 public:
  explicit zarn_exception(const std::string& message) : std::runtime_error(message) {}
};

namespace zarn::detail {
[[noreturn]] void failCheck(const char* expression, const char* file, int line);
}

// The message names the expression as written at the check, so ZARN_CHECK's
// argument text is part of the library's observable behaviour.
#define ZARN_FAIL(expressionText) ::zarn::detail::failCheck(expressionText, __FILE__, __LINE__)
#define ZARN_CHECK(expression) \
  do {                         \
    if (!(expression)) ZARN_FAIL(#expression); \
  } while (false)

constexpr int NMAX_CHANNELS = 32;

enum SampleType {
  STUninitialized = 0,  // converted exactly like STInt16
  STInt16 = 1,
  STUInt8 = 2,          // 128 is silence
  STInt20 = 3,          // left-justified in 3 bytes, low 4 bits zero
  STInt24 = 4,
  STInt32 = 5,
  STFloat32 = 6,
  STFloat64 = 7,
};

class TAudioSamples {
 public:
  TAudioSamples(int nChannels, int nFrames);
  virtual ~TAudioSamples();

  TAudioSamples(const TAudioSamples&) = delete;
  TAudioSamples& operator=(const TAudioSamples&) = delete;

  int GetNumOfChannels() const { return _channels; }
  int GetNumOfFrames() const { return _frames; }

  // Valid until the storage is next replaced (growth beyond the capacity).
  float* GetChannelPtr(int channel);
  float* GetSamplePtr(int channel, int n);

  // Growth is exact and storage never shrinks; frames exposed again by growing
  // within the capacity keep whatever values they held.
  void SetNumOfFrames(int nNewFrames);
  void RemoveFrames(int nFramesToRemove);
  void SetZero();

  void AppendInterleaved(int nInFrames, const void* data, SampleType sampletype);
  int ExtractInterleaved(void* data, SampleType sampletype, int nOutFrames);

 private:
  void verifyGuard() const;
  float& guard() const { return _data[static_cast<std::size_t>(_channels) * _capacity]; }

  std::unique_ptr<float[]> _data;
  int _channels;
  int _frames;
  int _capacity;
};
