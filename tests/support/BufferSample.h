// A media sample over bytes of the test's own, for code that only reads a
// sample's length and buffer; owned by the test, its count only counts.
#pragma once

#include <vector>

#include "platform.h"

namespace va::test {

// The count never frees the object: the test that made the sample must keep it alive until the
// code under test has let go of its last reference.
class BufferSample final : public IMediaSample {
 public:
  // A failing pointerResult makes GetPointer fail while both length methods still report the
  // bytes, so a caller's handling of an unreadable buffer can be reached.
  explicit BufferSample(std::vector<BYTE> bytes, HRESULT pointerResult = S_OK)
      : _bytes(std::move(bytes)), _pointerResult(pointerResult) {}
  BufferSample(const BufferSample&) = delete;
  BufferSample& operator=(const BufferSample&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only the two interfaces the class really has are granted; for others the caller is left with
    // the null set above.
    if (riid != IID_IUnknown && riid != IID_IMediaSample) return E_NOINTERFACE;
    *object = static_cast<IMediaSample*>(this);
    // The reference handed out is counted, so the caller owes a Release for it.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  // Reaching zero deletes nothing, and one Release too many wraps the unsigned count to a very
  // large number.
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP GetPointer(BYTE** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = FAILED(_pointerResult) ? nullptr : _bytes.data();
    // The stored code goes back unchanged, so a success code other than S_OK still comes with the
    // buffer.
    return _pointerResult;
  }
  STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(_bytes.size()); }
  STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
  STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP IsSyncPoint() override { return S_OK; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) GetActualDataLength() override { return static_cast<LONG>(_bytes.size()); }
  STDMETHODIMP SetActualDataLength(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
    if (type) *type = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

  ULONG refs() const { return _refs; }

 private:
  // Starts at one for the test's own reference: after balanced use refs() is 1 again.
  ULONG _refs = 1;
  std::vector<BYTE> _bytes;
  HRESULT _pointerResult;
};

}  // namespace va::test
