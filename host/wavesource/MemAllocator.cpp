/*
 * Recycles a fixed set of media samples between the source and whoever consumes them.
 * SetProperties fixes the number and size, Commit builds the samples, and GetBuffer lends one out
 * with a single reference. When that count falls to zero the sample puts itself back through
 * ReleaseBuffer instead of being deleted, which wakes threads waiting in GetBuffer. The allocator
 * owns the samples throughout, and the free list only points at them. Decommit stops the lending
 * but keeps the samples for a later Commit.
 */
#include "MemAllocator.h"

#include <algorithm>

#include "ComObject.h"

namespace va::host {

// align must be at least 1, since it is used as a divisor; SetProperties sees to that.
MediaSample::MediaSample(MemAllocator& allocator, LONG size, LONG align, LONG prefix)
    : _allocator(allocator), _size(size) {
  // Room for the prefix and for moving the data up to the alignment.
  _storage.resize(std::size_t(prefix) + std::size_t(size) + std::size_t(align));
  const auto base = reinterpret_cast<std::uintptr_t>(_storage.data()) + std::uintptr_t(prefix);
  // Rounds up to the next multiple of align. With storage at address 1000, prefix 4 and align 16,
  // base is 1004 and aligned is 1008, so the data starts 8 bytes in. The shift is at most align -
  // 1, which the extra align bytes in the storage cover.
  const std::uintptr_t aligned = (base + std::uintptr_t(align) - 1) / std::uintptr_t(align) * std::uintptr_t(align);
  _data = _storage.data() + (aligned - reinterpret_cast<std::uintptr_t>(_storage.data()));
  clearProperties();
}

MediaSample::~MediaSample() = default;

STDMETHODIMP MediaSample::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample) {
    *object = static_cast<IMediaSample*>(this);
    // Counted on the sample itself, which has no outer object.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaSample::AddRef() { return ++_refs; }

// Reaching zero recycles the sample rather than deleting it. ReleaseBuffer comes first, because
// the allocator must still exist to take the sample back; the Release after it drops the reference
// that GetBuffer took for this loan. By then ReleaseBuffer has let go of the allocator's lock, so
// the allocator is not destroyed while its own mutex is held.
STDMETHODIMP_(ULONG) MediaSample::Release() {
  const ULONG refs = --_refs;
  if (refs == 0) {
    // The allocator may go with its last reference, and this sample with it:
    // nothing of this object is touched after the call.
    MemAllocator& allocator = _allocator;
    allocator.ReleaseBuffer(this);
    allocator.Release();
  }
  return refs;
}

void MediaSample::clearProperties() {
  // A fresh sample counts as full until the producer sets a shorter length.
  _actualLength = _size;
  _hasStart = _hasStop = _hasMediaTime = false;
  _syncPoint = _preroll = _discontinuity = false;
  _mediaType.reset();
}

STDMETHODIMP MediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = _data;
  return S_OK;
}

STDMETHODIMP MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  if (!_hasStart) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = _start;
  if (!_hasStop) {
    *stop = _start + 1;
    // A success code: the start is valid, and the stop is only a placeholder one unit (100 ns)
    // later.
    return VFW_S_NO_STOP_TIME;
  }
  *stop = _stop;
  return S_OK;
}

STDMETHODIMP MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  _hasStart = start != nullptr;
  // A stop without a start is ignored; a null start clears both times.
  _hasStop = start && stop;
  if (start) _start = *start;
  if (start && stop) _stop = *stop;
  return S_OK;
}

STDMETHODIMP MediaSample::SetSyncPoint(BOOL syncPoint) {
  _syncPoint = syncPoint != FALSE;
  return S_OK;
}

STDMETHODIMP MediaSample::SetPreroll(BOOL preroll) {
  _preroll = preroll != FALSE;
  return S_OK;
}

STDMETHODIMP MediaSample::SetActualDataLength(LONG length) {
  // Zero is accepted, as is the full buffer size; a refused length leaves the old one in place.
  if (length < 0 || length > _size) return VFW_E_BUFFER_OVERFLOW;
  _actualLength = length;
  return S_OK;
}

STDMETHODIMP MediaSample::GetMediaType(AM_MEDIA_TYPE** mediaType) {
  if (!mediaType) return E_POINTER;
  *mediaType = nullptr;
  // S_FALSE with a null pointer means that no type is attached to this sample.
  if (!_mediaType) return S_FALSE;
  *mediaType = CreateMediaType(_mediaType.get());
  return *mediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MediaSample::SetMediaType(AM_MEDIA_TYPE* mediaType) {
  if (!mediaType) {
    _mediaType.reset();
    return S_OK;
  }
  HRESULT hr = S_OK;
  // Copied before the old type is replaced, so a failed copy leaves the sample as it was.
  auto copy = std::make_unique<CMediaType>(*mediaType, &hr);
  if (FAILED(hr)) return hr;
  _mediaType = std::move(copy);
  return S_OK;
}

STDMETHODIMP MediaSample::SetDiscontinuity(BOOL discontinuity) {
  _discontinuity = discontinuity != FALSE;
  return S_OK;
}

STDMETHODIMP MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (!start || !stop) return E_POINTER;
  if (!_hasMediaTime) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = _mediaStart;
  *stop = _mediaStop;
  return S_OK;
}

STDMETHODIMP MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  _hasMediaTime = start && stop;
  if (_hasMediaTime) {
    _mediaStart = *start;
    _mediaStop = *stop;
  }
  return S_OK;
}

MemAllocator::MemAllocator() : CUnknown(nullptr) {}
MemAllocator::~MemAllocator() = default;

ComPtr<IMemAllocator> MemAllocator::create() { return makeComObject<MemAllocator, IMemAllocator>(); }

HRESULT STDMETHODCALLTYPE MemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard lock(_lock);
  if (_committed) return VFW_E_ALREADY_COMMITTED;
  // A sample still on loan points into storage that the clear below would free, so the sizes can
  // change only once all have come back.
  if (_free.size() != _samples.size()) return VFW_E_BUFFERS_OUTSTANDING;
  const LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused.
  if (align & (align - 1)) return VFW_E_BADALIGN;
  if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0) return E_INVALIDARG;
  _properties = {request->cBuffers, request->cbBuffer, align, request->cbPrefix};
  _propertiesSet = true;
  // The pointers go before the objects they point at. The next Commit then builds samples of the
  // new size.
  _free.clear();
  _samples.clear();
  *actual = _properties;
  return S_OK;
}

STDMETHODIMP MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  std::lock_guard lock(_lock);
  *properties = _properties;
  return S_OK;
}

STDMETHODIMP MemAllocator::Commit() {
  std::lock_guard lock(_lock);
  if (!_propertiesSet) return VFW_E_SIZENOTSET;
  if (_committed) return S_OK;
  try {
    // Samples kept from an earlier Commit count here, including those still on loan, so committing
    // again with unchanged properties builds none.
    while (_samples.size() < std::size_t(_properties.cBuffers)) {
      _samples.push_back(
          std::make_unique<MediaSample>(*this, _properties.cbBuffer, _properties.cbAlign, _properties.cbPrefix));
      _free.push_back(_samples.back().get());
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  _committed = true;
  return S_OK;
}

STDMETHODIMP MemAllocator::Decommit() {
  std::lock_guard lock(_lock);
  _committed = false;
  // All waiters must wake, since each has to see that the allocator is decommitted and give up.
  _freed.notify_all();
  return S_OK;
}

STDMETHODIMP MemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  std::unique_lock lock(_lock);
  // The predicate also covers decommit, so a blocked streaming thread can be freed without a
  // sample coming back.
  if (!(flags & AM_GBF_NOWAIT)) _freed.wait(lock, [&] { return !_committed || !_free.empty(); });
  // Tested before the free list: a decommitted allocator lends nothing even when samples are free.
  if (!_committed) return VFW_E_NOT_COMMITTED;
  if (_free.empty()) return VFW_E_TIMEOUT;
  MediaSample* out = _free.back();
  _free.pop_back();
  out->clearProperties();
  // The sample keeps its allocator alive until it comes back.
  AddRef();
  // Samples on the free list have a count of zero, so this makes the caller's reference the only
  // one.
  out->AddRef();
  *sample = out;
  return S_OK;
}

STDMETHODIMP MemAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  std::lock_guard lock(_lock);
  // Compares addresses only, so a foreign pointer is turned away without being dereferenced.
  const auto owned = std::find_if(_samples.begin(), _samples.end(),
                                  [&](const auto& s) { return static_cast<IMediaSample*>(s.get()) == sample; });
  if (owned == _samples.end()) return E_INVALIDARG;
  _free.push_back(owned->get());
  _freed.notify_all();
  return S_OK;
}

}  // namespace va::host
