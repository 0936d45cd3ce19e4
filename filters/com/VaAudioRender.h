// The renderer: one COM object that is the filter, its single input pin, the
// graph's reference clock and its control interfaces at once, with one
// identity, one reference count and one set of locks.
#pragma once

//
// The renderer's logic lives in its engine (RenderEngine); this object keeps
// the connection's bookkeeping (the connected pin, the upstream's seeking,
// graph membership), checks the COM arguments and hands each call on.
#include <string>

#include "platform.h"

#include "ComPtr.h"
#include "RenderEngine.h"
#include "Unknown.h"
#include "Guids.h"

class VaAudioRender : public CUnknown,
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

  // IPersist, IMediaFilter, IBaseFilter (FilterState.cpp)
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

  // IPin, connection (InputPin.cpp)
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

  // IPin, stream control (StreamControl.cpp)
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;

  // IMemInputPin (Receive.cpp)
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  // IMediaSeeking, passed to the upstream pin (Seeking.cpp)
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

  // IReferenceClock (ReferenceClock.cpp)
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                          DWORD_PTR* cookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                              HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

  // IRenderWhenPaused, ISpecifyPropertyPages, IAMFilterMiscFlags
  // (SmallInterfaces.cpp)
  STDMETHODIMP put_RenderWhenPaused(BOOL renderWhenPaused) override;
  STDMETHODIMP get_RenderWhenPaused(BOOL* renderWhenPaused) override;
  STDMETHODIMP GetPages(CAUUID* pages) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override;

  // IAMAudioRendererStats (AudioRendererStats.cpp)
  STDMETHODIMP GetStatParam(DWORD param, DWORD* value1, DWORD* value2) override;

  // IDispatch of IBasicAudio (SmallInterfaces.cpp) and its properties
  // (BasicAudio.cpp)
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

 private:
  VaAudioRender();

  // The lock the object's own bookkeeping is guarded by: the engine's.
  CriticalSection& filterLock() { return _engine.filterLock(); }

  // The engine's services from this object: the graph's event sink, the
  // connection, the parameters and the module's folder.
  RenderEngine::Services engineServices();

  // The filter's graph-event report; E_FAIL without a graph or event sink.
  // Callers hold the filter lock.
  HRESULT notifyEvent(LONG code, LONG_PTR parameter1, LONG_PTR parameter2);

  IBaseFilter* filterInterface() { return static_cast<IBaseFilter*>(this); }
  IPin* pinInterface() { return static_cast<IPin*>(this); }
  IReferenceClock* clockInterface() { return static_cast<IReferenceClock*>(this); }

  // Graph membership (FilterState.cpp); guarded by the filter lock. No
  // reference is held on the graph: it owns us.
  IFilterGraph* _graph = nullptr;
  std::wstring _name;

  // Guarded by the filter lock.
  ComPtr<IPin> _connectedPin;  // non-null exactly while connected
  ComPtr<IMediaSeeking> _upstreamSeeking;

  // The renderer's logic, its locks and its threads. Last, so that it goes
  // first: its threads end before the bookkeeping they may report through.
  RenderEngine _engine;
};
