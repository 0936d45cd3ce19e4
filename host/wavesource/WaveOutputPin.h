// The wave source's output pin: connection with the file's format, the
// allocator the downstream pin asks for, the streaming thread, and seeking.
//
// The streaming thread runs while the filter is paused or running. It sends
// NewSegment, then time-stamped samples from the segment's start (the first
// marked as a discontinuity), then EndOfStream. Time stamps are stream times:
// (position - segment start) / rate, so a sample's position is the segment's
// start plus its time stamp times the rate.
//
// A seek while streaming flushes downstream (BeginFlush, the thread is
// stopped, EndFlush) and starts a new segment whose time stamps start at 0.
// A rate change while streaming flushes nothing: before its next sample the
// thread sends NewSegment with the new rate, and the time stamps go on from
// where the last sample stopped, now scaled by the new rate. Everything
// delivered before plays out at the old rate. To keep position = start +
// time stamp * rate, that segment's start is the position of its first
// sample less that sample's time stamp times the new rate (negative when the
// rate rises far into a file): the position that stream time 0 would have
// had at the new rate.
//
// The downstream filter must be stopped before the source when the graph
// stops, so that a Receive blocked in it returns.
//
// Lock order: the filter's lock, then _controlLock, then _rateLock. The
// streaming thread takes only _rateLock, and never across a call downstream.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <optional>
#include <vector>

#include "ComPtr.h"
#include "FrameReader.h"
#include "MediaType.h"
#include "StreamPosition.h"
#include "platform.h"

namespace va::host {

class WaveSourceFilter;

class WaveOutputPin final : public IPin, public IMediaSeeking, public IStreamPosition {
 public:
  static constexpr const wchar_t* kName = L"Output";
  // Audio per sample. Fewer, longer samples cost less; the renderer takes up
  // to half its 200 ms ring in one sample without making a larger ring.
  static constexpr unsigned kBlockMs = 80;

  WaveOutputPin(WaveSourceFilter& filter, FrameReader& reader);
  ~WaveOutputPin();

  // The whole file becomes the segment; called once the reader has it open.
  void fileOpened();

  // Called by the filter with its lock held.
  HRESULT startStreaming();
  void stopStreaming();
  bool isConnected() const { return _connected != nullptr; }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMediaSeeking, in TIME_FORMAT_MEDIA_TIME only. The current position is
  // where delivery has come to, ahead of what is heard by what downstream
  // holds queued.
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IStreamPosition: through the rate changes since the segment began.
  STDMETHODIMP PositionAt(REFERENCE_TIME streamTime, LONGLONG* position) override;

 private:
  struct Segment {
    std::uint64_t startFrame = 0;
    std::uint64_t stopFrame = 0;
    REFERENCE_TIME start = 0;  // positions as NewSegment carries them
    REFERENCE_TIME stop = 0;
    double rate = 1.0;
  };
  // From `frame` on, frames are delivered at `rate`, the first of them with
  // time stamp `time`.
  struct RatePiece {
    std::uint64_t frame = 0;
    REFERENCE_TIME time = 0;
    double rate = 1.0;
  };

  REFERENCE_TIME duration() const;
  REFERENCE_TIME frameToTime(std::uint64_t frame) const;
  std::uint64_t timeToFrame(REFERENCE_TIME time) const;
  HRESULT decideAllocator();
  // Flushes downstream around a restart of the thread at the new segment;
  // _controlLock held.
  void restartAt(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  Segment segment() const;
  void streamMain(Segment segment);
  // A rate change asked for while streaming, taken by the thread before the
  // sample at `frame`, stamped `time`, while it streams at `rate`: the piece
  // it starts, or nothing.
  std::optional<RatePiece> takeRateChange(std::uint64_t frame, REFERENCE_TIME time, double rate);
  void notifyError(HRESULT hr);

  WaveSourceFilter& _filter;
  FrameReader& _reader;
  CMediaType _mediaType;

  ComPtr<IPin> _connected;
  ComPtr<IMemInputPin> _memInput;
  ComPtr<IMemAllocator> _allocator;
  std::uint32_t _blockFrames = 0;

  // Guards the positions, the rate and the thread's start and stop; held
  // across a whole seek so seeks and state changes do not interleave.
  mutable std::recursive_mutex _controlLock;
  REFERENCE_TIME _start = 0;
  REFERENCE_TIME _stop = 0;
  double _rate = 1.0;
  std::thread _thread;
  std::atomic<bool> _stopRequested{false};
  // The next frame the thread delivers.
  std::atomic<std::uint64_t> _nextFrame{0};

  // Guards the rate handed to the running thread and the pieces it has
  // streamed at each rate since the segment began.
  mutable std::mutex _rateLock;
  std::optional<double> _pendingRate;
  std::vector<RatePiece> _pieces;
};

}  // namespace va::host
