/*
 * Connects the output pin to a downstream input pin and answers the questions a graph asks about
 * that connection. Connect builds the single media type that the reader's layout gives and offers
 * it to the peer; decideAllocator then settles the buffers and the block length used for
 * streaming. The peer, its sample interface and the allocator belong together: they change under
 * the filter's lock while the filter is stopped, and a failed attempt drops them all again.
 * References to the pin are counted on the filter.
 */
#include "WaveOutputPin.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Enumerators.h"
#include "MemAllocator.h"
#include "WaveSourceFilter.h"
#include "WideString.h"

namespace va::host {

namespace {

// WAVEFORMATEXTENSIBLE has 40 bytes and WAVEFORMATEX 18, so cbSize must declare at least 22 more
// before SubFormat may be read.
constexpr WORD kExtensibleExtra = 22;

// The wave format's media type: the subtype is the format tag in the audio
// subtype family, or the extensible format's SubFormat.
void makeMediaType(const WaveLayout& layout, CMediaType& mt) {
  mt.InitMediaType();
  // Without a format block the type stays as InitMediaType leaves it.
  if (layout.format.empty()) return;
  mt.SetType(&MEDIATYPE_Audio);
  // Subtypes made from format tags differ from the PCM one only in Data1, so tag 3 gives
  // 00000003-0000-0010-8000-00AA00389B71.
  GUID subtype = MEDIASUBTYPE_PCM;
  subtype.Data1 = layout.wave().wFormatTag;
  if (layout.wave().wFormatTag == WAVE_FORMAT_EXTENSIBLE && layout.wave().cbSize >= kExtensibleExtra)
    subtype = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(layout.format.data())->SubFormat;
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(layout.format.data(), ULONG(layout.format.size()));
  mt.SetSampleSize(layout.blockAlign());
  mt.SetTemporalCompression(FALSE);
}

// A null GUID in the caller's type is a wildcard. Once a format type is named, the comparison
// covers the whole type.
bool matchesPartially(const AM_MEDIA_TYPE& wanted, const CMediaType& ours) {
  if (wanted.majortype != GUID_NULL && wanted.majortype != ours.majortype) return false;
  if (wanted.subtype != GUID_NULL && wanted.subtype != ours.subtype) return false;
  if (wanted.formattype != GUID_NULL && !(ours == wanted)) return false;
  return true;
}

}  // namespace

WaveOutputPin::WaveOutputPin(WaveSourceFilter& filter, FrameReader& reader) : _filter(filter), _reader(reader) {}

// Destroying a std::thread that is still joinable terminates the process, so it is joined first.
WaveOutputPin::~WaveOutputPin() { stopStreaming(); }

STDMETHODIMP WaveOutputPin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The pin has three bases that derive from IUnknown. COM identity needs the same pointer for
  // every IUnknown query, so the IPin base stands for it.
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *object = static_cast<IPin*>(this);
  } else if (riid == IID_IMediaSeeking) {
    *object = static_cast<IMediaSeeking*>(this);
  } else if (riid == IID_IStreamPosition) {
    *object = static_cast<IStreamPosition*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The pin lives as long as its filter.
STDMETHODIMP_(ULONG) WaveOutputPin::AddRef() { return _filter.AddRef(); }
STDMETHODIMP_(ULONG) WaveOutputPin::Release() { return _filter.Release(); }

STDMETHODIMP WaveOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType) {
  if (!receivePin) return E_POINTER;
  std::lock_guard lock(_filter.lock());
  if (_connected) return VFW_E_ALREADY_CONNECTED;
  if (!_filter.isStopped()) return VFW_E_NOT_STOPPED;
  makeMediaType(_reader.layout(), _mediaType);
  if (mediaType && !matchesPartially(*mediaType, _mediaType)) return VFW_E_TYPE_NOT_ACCEPTED;

  HRESULT hr = receivePin->ReceiveConnection(this, &_mediaType);
  if (FAILED(hr)) return hr;
  ComPtr<IPin> peer(receivePin);
  // The peer already counts itself connected here, so a failure from this point on has to
  // disconnect it as well.
  if (FAILED(peer.queryInterface(IID_IMemInputPin, _memInput))) {
    receivePin->Disconnect();
    return VFW_E_NO_TRANSPORT;
  }
  _connected = peer;
  hr = decideAllocator();
  if (FAILED(hr)) {
    receivePin->Disconnect();
    _connected.reset();
    _memInput.reset();
    _allocator.reset();
  }
  return hr;
}

// Our own allocator unless the input pin offers one; either way at least
// what the input pin asks for, and at least one block of audio per buffer.
HRESULT WaveOutputPin::decideAllocator() {
  const WaveLayout& layout = _reader.layout();
  // At 44100 Hz this is 44100 * 80 / 1000 = 3528 frames, or 14112 bytes with 4-byte frames. The
  // lower bound keeps one frame when the division gives 0.
  const std::uint64_t wantedFrames = std::max<std::uint64_t>(1, std::uint64_t(layout.sampleRate()) * kBlockMs / 1000);
  const LONG wantedBytes = LONG(std::min<std::uint64_t>(wantedFrames * layout.blockAlign(), 0x7FFFFFFF));

  // The result of the next call is ignored: if the peer fills in nothing, these defaults go into
  // the request.
  ALLOCATOR_PROPERTIES required{0, 0, 1, 0};
  _memInput->GetAllocatorRequirements(&required);
  ALLOCATOR_PROPERTIES request{std::max<LONG>(required.cBuffers, 1), std::max(required.cbBuffer, wantedBytes),
                               std::max<LONG>(required.cbAlign, 1), std::max<LONG>(required.cbPrefix, 0)};

  ComPtr<IMemAllocator> allocator;
  HRESULT hr = _memInput->GetAllocator(allocator.put());
  ALLOCATOR_PROPERTIES actual{};
  if (SUCCEEDED(hr) && allocator) hr = allocator->SetProperties(&request, &actual);
  // Reached when the peer has no allocator or its allocator refuses the request; hr carries either
  // failure.
  if (FAILED(hr) || !allocator) {
    allocator = MemAllocator::create();
    if (!allocator) return E_OUTOFMEMORY;
    hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
  }
  // An allocator may grant less than was asked. A buffer shorter than one frame could carry no
  // audio.
  if (actual.cbBuffer < LONG(layout.blockAlign())) return VFW_E_BUFFER_UNDERFLOW;
  // FALSE means the samples are not read-only, so downstream may change them in place.
  hr = _memInput->NotifyAllocator(allocator.get(), FALSE);
  if (FAILED(hr)) return hr;
  _allocator = allocator;
  // The grant limits the block: 8000 bytes with 4-byte frames hold 2000 frames, even if 3528 were
  // wanted.
  _blockFrames = std::uint32_t(std::min<std::uint64_t>(wantedFrames, std::uint64_t(actual.cbBuffer) / layout.blockAlign()));
  return S_OK;
}

STDMETHODIMP WaveOutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// Clears this side only; the peer is not called and has to be disconnected separately.
STDMETHODIMP WaveOutputPin::Disconnect() {
  std::lock_guard lock(_filter.lock());
  if (!_filter.isStopped()) return VFW_E_NOT_STOPPED;
  if (!_connected) return S_FALSE;
  if (_allocator) _allocator->Decommit();
  _allocator.reset();
  _memInput.reset();
  _connected.reset();
  return S_OK;
}

STDMETHODIMP WaveOutputPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard lock(_filter.lock());
  _connected.copyTo(pin);
  return _connected ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP WaveOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mediaType) {
  if (!mediaType) return E_POINTER;
  std::lock_guard lock(_filter.lock());
  if (!_connected) {
    // A zeroed type has no format block, so freeing it after the failure does no harm.
    std::memset(mediaType, 0, sizeof *mediaType);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mediaType, &_mediaType);
}

STDMETHODIMP WaveOutputPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = _filter.baseFilter();
  // This reference passes to the caller, who must release it.
  info->pFilter->AddRef();
  info->dir = PINDIR_OUTPUT;
  // wcsncpy writes no terminator when the name fills the count, hence the explicit one below.
  std::wcsncpy(info->achName, kName, MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = L'\0';
  return S_OK;
}

STDMETHODIMP WaveOutputPin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

STDMETHODIMP WaveOutputPin::QueryId(LPWSTR* id) { return AMGetWideString(kName, id); }

STDMETHODIMP WaveOutputPin::QueryAccept(const AM_MEDIA_TYPE* mediaType) {
  if (!mediaType) return E_POINTER;
  CMediaType ours;
  makeMediaType(_reader.layout(), ours);
  // Unlike Connect, this takes no wildcards: the type must equal ours in full.
  return ours == *mediaType ? S_OK : S_FALSE;
}

STDMETHODIMP WaveOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  CMediaType ours;
  makeMediaType(_reader.layout(), ours);
  return EnumOneMediaType::create(ours, types);
}

STDMETHODIMP WaveOutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

}  // namespace va::host
