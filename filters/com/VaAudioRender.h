// The renderer: one COM object that is the filter, its single input pin, the
// graph's reference clock and its control interfaces at once, with one
// identity, one reference count and one set of locks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "CriticalSection.h"
#include "Event.h"
#include "MediaType.h"
#include "RenderStatus.h"
#include "RateBridge.h"
#include "RendererStats.h"
#include "WaveFile.h"
#include "Unknown.h"
#include "guids.h"
#include "ClockScheduler.h"
#include "SoundRing.h"

class VaAudioRender : public RenderStatus,
                      public CUnknown,
                      public IBaseFilter,
                      public IPin,
                      public IMemInputPin,
                      public IMediaSeeking,
                      public IReferenceClock,
                      public IRenderWhenPaused,
                      public ISpecifyPropertyPages,
                      public IBasicAudio,
                      public IAMFilterMiscFlags,
                      public IAMAudioRendererStats {
 public:
  // The class factory's creation function. The outer unknown is ignored: the
  // renderer is never aggregated. Returns the object with a reference count
  // of 0, or null with the failure in *result.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

  ~VaAudioRender() override;

  // IUnknown of every interface: the object's own non-delegating unknown.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IPersist, IMediaFilter, IBaseFilter (filterstate.cpp)
  STDMETHODIMP GetClassID(CLSID* classId) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* vendorInfo) override;

  // IPin, connection (inputpin.cpp)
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

  // IPin, stream control (streamcontrol.cpp)
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;

  // IMemInputPin (receive.cpp)
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  // IMediaSeeking, passed to the upstream pin (seeking.cpp)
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
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                            DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IReferenceClock (refclock.cpp)
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                          DWORD_PTR* cookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                              HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

  // IRenderWhenPaused, ISpecifyPropertyPages, IAMFilterMiscFlags
  // (smallinterfaces.cpp)
  STDMETHODIMP put_RenderWhenPaused(BOOL renderWhenPaused) override;
  STDMETHODIMP get_RenderWhenPaused(BOOL* renderWhenPaused) override;
  STDMETHODIMP GetPages(CAUUID* pages) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override;

  // IAMAudioRendererStats (RendererStatsInterface.cpp)
  STDMETHODIMP GetStatParam(DWORD param, DWORD* value1, DWORD* value2) override;

  // IDispatch of IBasicAudio (smallinterfaces.cpp) and its properties
  // (basicaudio.cpp)
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
  STDMETHODIMP put_Volume(LONG volume) override;
  STDMETHODIMP get_Volume(LONG* volume) override;
  STDMETHODIMP put_Balance(LONG balance) override;
  STDMETHODIMP get_Balance(LONG* balance) override;

  // The pin's name in QueryPinInfo and QueryId, and the id FindPin knows.
  static constexpr const wchar_t* kPinName = L"renderInputPin";

  // The accepted-format table and the device test. Reads only its argument
  // and _ds; takes _filterLock only for an instant around its log lines.
  HRESULT checkMediaType(const AM_MEDIA_TYPE* mediaType);
  // Records a new connection format; while paused or running it exchanges
  // the sound buffer. Takes _receiveLock, then _filterLock.
  HRESULT setMediaType(const AM_MEDIA_TYPE* mediaType);

 private:
  // The delivery-wait race test places Stop's first half exactly where a
  // drain wait begins through this one class.
  friend class VaAudioRenderProbe;

  VaAudioRender();

  // The filter's graph-event report; E_FAIL without a graph or event sink.
  // Callers hold _filterLock.
  HRESULT notifyEvent(LONG code, LONG_PTR parameter1, LONG_PTR parameter2);
  // The stop-to-pause steps of Pause and Run. Called with _receiveLock and
  // _filterLock held.
  HRESULT leaveStopped();
  // Takes _filterLock and, when the filter is stopped, also _receiveLock,
  // both in the lock order (the _filterLock held on return is then the one
  // taken after _receiveLock). A delivery only holds _receiveLock for long
  // while paused or running, so no caller waits behind one.
  struct StateLocks {
    std::unique_lock<CriticalSection> receive;
    std::unique_lock<CriticalSection> filter;
  };
  StateLocks lockForStoppedChange();

  // The sound device and the five events, at creation; takes _receiveLock,
  // then _filterLock.
  HRESULT initSound();
  // A ring for the connection format at the current volume and balance, and
  // its release; each takes _filterLock.
  HRESULT setupBuffer(LONG minBytes) {
    std::lock_guard filter(_filterLock);
    return _ring.setupBuffer(_mediaType, minBytes, _volume, _balance);
  }
  HRESULT releaseBuffer() { return _ring.releaseBuffer(); }

  // The renderer's part of each pass of the clock thread (playback.cpp):
  // starts waiting audio that is due, stops played-out audio, signals the
  // advise requests and books the next pass. With _filterLock held; false
  // when a failure ends the thread.
  bool clockPass();

  // Reception (receive.cpp): a format carried by a sample becomes the
  // connection's; one that cannot be set ends the stream with EC_ERRORABORT.
  // Under _filterLock. adoptSampleType checks the type first, setSampleType
  // takes one already checked.
  HRESULT adoptSampleType(const CMediaType& mt);
  HRESULT setSampleType(const CMediaType& mt);

  // Playback start and stop (playback.cpp); called with _filterLock held.
  HRESULT checkAudioStart();
  HRESULT checkOutOfSamples();
  HRESULT stopPlayback();
  // Queues what the stretcher still holds behind the audio in the ring,
  // untimed (playback.cpp). Called by EndOfStream with _receiveLock held and
  // _filterLock not held.
  void playStretchTail();

  // The statistics' hooks (RendererStatsInterface.cpp); _filterLock held.
  DWORD ringFullness();
  REFERENCE_TIME foreignClockOffset();
  void logStatistics();

  IBaseFilter* filterInterface() { return static_cast<IBaseFilter*>(this); }
  IPin* pinInterface() { return static_cast<IPin*>(this); }
  IReferenceClock* clockInterface() { return static_cast<IReferenceClock*>(this); }

  // Graph membership (filterstate.cpp); guarded by _filterLock. No reference
  // is held on the graph: it owns us.
  IFilterGraph* _graph = nullptr;
  std::wstring _name;

  // Stream control (its own part).
  bool _isFlushing = false;
  double _rate = 1.0;

  // Lock order: _clockLock, _receiveLock, _filterLock, _dsbLock.
  // _filterLock: all state, the connection, the graph, the sound buffer, the
  //   advise lists and the clock thread's state. Never held across a wait for
  //   samples, ring space or play-out.
  // _receiveLock: the streaming side; Receive and EndOfStream hold it through
  //   their waits.
  // _clockLock: held by the clock thread for its life; the destructor takes
  //   it to wait for that thread.
  // _dsbLock: held by the sound-buffer thread for its life; releaseBuffer
  //   takes and drops it to wait for that thread.
  CriticalSection _filterLock;
  CriticalSection _receiveLock;
  CriticalSection _clockLock;
  CriticalSection _dsbLock;

  // Auto-reset event made by initSound, closed by the destructor; the ring
  // has the other four.
  Event _threadEvent;  // wakes the clock thread

  // The advise lists and the clock thread; it takes _clockLock for the
  // thread's life and _filterLock for each pass, in the order above.
  ClockScheduler _clockScheduler{*this, _log, _threadEvent, _clockLock, _filterLock, [this] { return clockPass(); }};

  CMediaType _mediaType;                // the connection format, kept after Disconnect
  ComPtr<IPin> _connectedPin;           // non-null exactly while connected
  ComPtr<IMediaSeeking> _upstreamSeeking;

  // The sound device, the ring and its thread; guarded by _filterLock. Its
  // thread holds _dsbLock for its life and only tries _filterLock.
  SoundRing _ring{*this,       _log,     [this](HRESULT hr) { notifyEvent(EC_ERRORABORT, hr, 0); },
                  _isFlushing, _filterLock, _dsbLock};
  // How often the current queue's end was booked anew from the play cursor.
  int _endPostponements = 0;

  // The stretcher, its containers and its delay; guarded by _filterLock.
  // It looks for the signal-processing module beside the loaded renderer
  // module.
  RateBridge _rateBridge{_log, rendererSignalModulePaths};
  WaveFile _waveFile;

  LONG _volume = 0;
  LONG _balance = 0;

  // Guarded by _filterLock. Another filter's clock the graph runs on (null
  // when it runs on ours); the renderer keeps playing on its own clock and
  // only measures the other's drift.
  ComPtr<IReferenceClock> _graphClock;
  RendererStats _stats;
};
