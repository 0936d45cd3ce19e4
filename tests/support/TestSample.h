// A media sample of the test's own: any data length, optional time stamps, a
// discontinuity flag and an in-band media type, so a test can deliver exactly
// what a case needs. Heap object with its own reference count.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "ComPtr.h"
#include "platform.h"

namespace va::test {

class TestSample final : public IMediaSample {
 public:
  struct Times {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
  };

  // A sample holding `data` (its size is the actual data length).
  static ComPtr<IMediaSample> make(std::vector<BYTE> data, std::optional<Times> times = std::nullopt,
                                   bool discontinuity = false, const AM_MEDIA_TYPE* mediaType = nullptr);

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL syncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL preroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mediaType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

  // Samples alive in the process: a leak check for tests.
  static long liveCount();

 private:
  TestSample();
  ~TestSample();

  std::atomic<ULONG> _refs{0};
  std::vector<BYTE> _data;
  LONG _actualLength = 0;
  std::optional<Times> _times;
  bool _discontinuity = false;
  bool _syncPoint = true;
  bool _preroll = false;
  AM_MEDIA_TYPE* _mediaType = nullptr;
};

}  // namespace va::test
