/*
 * Implements a sample over a byte vector that the object owns, with an atomic reference count that
 * decides its lifetime. make() fills a new object and hands it to a ComPtr, the accessors then
 * read or change plain members without a lock, and the last Release deletes the object along with
 * its media type. The count starts at zero, so the first AddRef makes the first owner; a Release
 * before it would wrap the count and delete nothing.
 */
#include "TestSample.h"

#include "MediaType.h"

namespace va::test {

namespace {
// Shared by the samples of the whole process. It is atomic because samples may be made and
// released on different threads.
std::atomic<long> liveSamples{0};
}

TestSample::TestSample() { ++liveSamples; }

TestSample::~TestSample() {
  DeleteMediaType(_mediaType);
  --liveSamples;
}

long TestSample::liveCount() { return liveSamples.load(); }

ComPtr<IMediaSample> TestSample::make(std::vector<BYTE> data, std::optional<Times> times, bool discontinuity,
                                      const AM_MEDIA_TYPE* mediaType) {
  auto* sample = new TestSample();
  // Taken before the move below, which takes the bytes out of `data`.
  sample->_actualLength = static_cast<LONG>(data.size());
  sample->_data = std::move(data);
  sample->_times = times;
  sample->_discontinuity = discontinuity;
  if (mediaType) sample->_mediaType = CreateMediaType(mediaType);
  return ComPtr<IMediaSample>(sample);
}

STDMETHODIMP TestSample::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample) {
    *object = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestSample::AddRef() { return ++_refs; }

STDMETHODIMP_(ULONG) TestSample::Release() {
  // Keeps the new count in a local, since _refs no longer exists after the delete.
  const ULONG refs = --_refs;
  if (refs == 0) delete this;
  return refs;
}

STDMETHODIMP TestSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = _data.data();
  return S_OK;
}

STDMETHODIMP_(LONG) TestSample::GetSize() { return static_cast<LONG>(_data.size()); }

STDMETHODIMP TestSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  if (!_times) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = _times->start;
  *stop = _times->stop;
  return S_OK;
}

STDMETHODIMP TestSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  // A null start clears both times, whatever stop is. A start alone gets the shortest span: 500
  // without a stop is stored as 500 to 501.
  if (!start) {
    _times.reset();
    return S_OK;
  }
  _times = Times{*start, stop ? *stop : *start + 1};
  return S_OK;
}

// S_FALSE is also a success code, so callers of the flag getters must compare with S_OK; SUCCEEDED
// is true either way.
STDMETHODIMP TestSample::IsSyncPoint() { return _syncPoint ? S_OK : S_FALSE; }
STDMETHODIMP TestSample::SetSyncPoint(BOOL syncPoint) {
  _syncPoint = syncPoint != FALSE;
  return S_OK;
}
STDMETHODIMP TestSample::IsPreroll() { return _preroll ? S_OK : S_FALSE; }
STDMETHODIMP TestSample::SetPreroll(BOOL preroll) {
  _preroll = preroll != FALSE;
  return S_OK;
}

STDMETHODIMP_(LONG) TestSample::GetActualDataLength() { return _actualLength; }

STDMETHODIMP TestSample::SetActualDataLength(LONG length) {
  // Only the reported length changes, not the buffer: a 100-byte sample accepts 0 to 100, and can
  // grow back after being shortened.
  if (length < 0 || length > static_cast<LONG>(_data.size())) return VFW_E_BUFFER_OVERFLOW;
  _actualLength = length;
  return S_OK;
}

STDMETHODIMP TestSample::GetMediaType(AM_MEDIA_TYPE** mediaType) {
  if (!mediaType) return E_POINTER;
  // Having no type counts as success, so a caller must look at the pointer or at S_FALSE before
  // using the result.
  if (!_mediaType) {
    *mediaType = nullptr;
    return S_FALSE;
  }
  *mediaType = CreateMediaType(_mediaType);
  return *mediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP TestSample::SetMediaType(AM_MEDIA_TYPE* mediaType) {
  DeleteMediaType(_mediaType);
  _mediaType = mediaType ? CreateMediaType(mediaType) : nullptr;
  return S_OK;
}

STDMETHODIMP TestSample::IsDiscontinuity() { return _discontinuity ? S_OK : S_FALSE; }
STDMETHODIMP TestSample::SetDiscontinuity(BOOL discontinuity) {
  _discontinuity = discontinuity != FALSE;
  return S_OK;
}

STDMETHODIMP TestSample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }
STDMETHODIMP TestSample::SetMediaTime(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

}  // namespace va::test
