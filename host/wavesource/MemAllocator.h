// The source's allocator and its media samples. A sample handed out by
// GetBuffer goes back to the free list when its last reference is released;
// while any sample is out it keeps the allocator alive.
//
// Thread contract: any thread; GetBuffer may block until a sample is free or
// the allocator is decommitted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ComPtr.h"
#include "MediaType.h"
#include "Unknown.h"
#include "platform.h"

namespace va::host {

class MemAllocator;

class MediaSample final : public IMediaSample {
 public:
  MediaSample(MemAllocator& allocator, LONG size, LONG align, LONG prefix);
  ~MediaSample();

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(LONG) GetSize() override { return _size; }
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP IsSyncPoint() override { return _syncPoint ? S_OK : S_FALSE; }
  STDMETHODIMP SetSyncPoint(BOOL syncPoint) override;
  STDMETHODIMP IsPreroll() override { return _preroll ? S_OK : S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL preroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override { return _actualLength; }
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mediaType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP IsDiscontinuity() override { return _discontinuity ? S_OK : S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

  // Back to a fresh buffer before GetBuffer hands it out.
  void clearProperties();

 private:
  MemAllocator& _allocator;
  std::atomic<ULONG> _refs{0};
  std::vector<BYTE> _storage;
  BYTE* _data = nullptr;
  LONG _size = 0;
  LONG _actualLength = 0;
  bool _hasStart = false, _hasStop = false;
  REFERENCE_TIME _start = 0, _stop = 0;
  bool _hasMediaTime = false;
  LONGLONG _mediaStart = 0, _mediaStop = 0;
  bool _syncPoint = false, _preroll = false, _discontinuity = false;
  std::unique_ptr<CMediaType> _mediaType;
};

class MemAllocator final : public CUnknown, public IMemAllocator {
 public:
  MemAllocator();
  ~MemAllocator() override;
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

  static ComPtr<IMemAllocator> create();

 private:
  std::mutex _lock;                // guards everything below
  std::condition_variable _freed;  // a sample came back, or the allocator was decommitted
  bool _propertiesSet = false;
  bool _committed = false;
  ALLOCATOR_PROPERTIES _properties{};
  std::vector<std::unique_ptr<MediaSample>> _samples;
  std::vector<MediaSample*> _free;
};

}  // namespace va::host
