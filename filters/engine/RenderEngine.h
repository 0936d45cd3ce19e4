// The renderer's engine: the state changes, the delivery of samples into the
// ring, the start and stop of playback, the clock thread's part and the
// statistics, apart from the COM object that hands the graph's calls to it.
//
// Handed its services (RenderEngine::Services): the log's path, the
// millisecond clock, the graph-event report, the places of the
// signal-processing module, the sound device, the wave dump's path, the
// filter that EC_COMPLETE names and whether the pin is connected. It owns
// the log, the render status (the state machine and the time base), the
// locks, the events, the ring, the clock scheduler, the rate bridge, the
// statistics, the wave dump and the connection format, and hands each part
// the log and exactly the view of the render status that the part uses.
//
// Thread contract: each public operation takes the locks it needs, in the
// order written where they are declared below, except where its comment says
// that the caller holds one.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform.h"

#include "ClockScheduler.h"
#include "ComPtr.h"
#include "CriticalSection.h"
#include "Event.h"
#include "MediaType.h"
#include "MillisecondClock.h"
#include "RateBridge.h"
#include "RenderStatus.h"
#include "PlaybackCounters.h"
#include "SoundRing.h"
#include "StatusViews.h"
#include "WaveFile.h"
#include "DiagnosticLog.h"

class RenderEngine {
 public:
  // The graph's event report, IMediaEventSink::Notify; E_FAIL without a
  // graph or sink. Called with _filterLock held.
  using EventSink = std::function<HRESULT(LONG code, LONG_PTR parameter1, LONG_PTR parameter2)>;
  // Whether the pin is connected; called with _filterLock held.
  using Connected = std::function<bool()>;

  struct Services {
    std::string logPath;  // empty: the log stays closed
    MillisecondClock* clock = &MillisecondClock::process();
    EventSink notify;
    RateBridge::ModulePaths modulePaths;
    SoundRing::DeviceFactory device = SoundRing::systemDevice;
    std::string wavePath;            // empty: no wave dump
    IBaseFilter* filter = nullptr;   // the second parameter of EC_COMPLETE
    Connected connected;
  };

  explicit RenderEngine(Services services);
  // Stops a filter still paused or running, then lets the events and the
  // sound device go.
  ~RenderEngine();
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  // The sound device and the five events, at creation; takes _receiveLock,
  // then _filterLock.
  HRESULT initSound();

  // The lock the COM object takes for its own bookkeeping (the connection,
  // the graph), so that the engine sees it consistent.
  CriticalSection& filterLock() { return _filterLock; }
  // The log; written under _filterLock.
  std::ostream& log() { return _log; }

  // The filter state and the render-when-paused switch, as RenderStatus
  // keeps them; the switch is set only while stopped.
  FILTER_STATE getState() const { return _status.getState(); }
  bool isStopped() const { return _status.isStopped(); }
  bool getRenderWhenPaused() const { return _status.getRenderWhenPaused(); }
  void setRenderWhenPaused(bool on) { _status.setRenderWhenPaused(on); }

  // Takes _filterLock and, when the filter is stopped, also _receiveLock,
  // both in the lock order (the _filterLock held on return is then the one
  // taken after _receiveLock). A delivery only holds _receiveLock for long
  // while paused or running, so no caller waits behind one.
  struct StateLocks {
    std::unique_lock<CriticalSection> receive;
    std::unique_lock<CriticalSection> filter;
  };
  StateLocks lockForStoppedChange();

  // State changes (RenderEngineState.cpp).
  HRESULT stop();
  HRESULT pause();
  HRESULT run(REFERENCE_TIME tStart);
  // Another filter's clock the graph runs on, or null for ours.
  void setGraphClock(IReferenceClock* clock);

  // The connection format (RenderEngineFormat.cpp). The accepted-format
  // table and the device test: reads only its argument and the device; takes
  // _filterLock only for an instant around its log lines.
  HRESULT checkMediaType(const AM_MEDIA_TYPE* mediaType);
  // Records a new connection format; while paused or running it exchanges
  // the sound buffer. Takes _receiveLock, then _filterLock.
  HRESULT setMediaType(const AM_MEDIA_TYPE* mediaType);
  // A stretcher for the connection format at the current rate; the caller
  // holds _filterLock.
  void initStretch() { _rateBridge.initStretch(); }
  // The connection format, kept after a disconnection; read under
  // _filterLock.
  const CMediaType& mediaType() const { return _mediaType; }

  // Delivery and stream control (RenderEngineDelivery.cpp). Receive blocks
  // while the ring lacks room, which paces the upstream at the playing rate.
  // The pointers are not null: the COM object checks its arguments (a null
  // sample among several is E_POINTER, as a single one is).
  HRESULT receive(IMediaSample* sample);
  HRESULT receiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
  HRESULT endOfStream();
  HRESULT beginFlush();
  HRESULT endFlush();
  HRESULT newSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate);

  // The reference clock, each call under _filterLock.
  HRESULT getTime(REFERENCE_TIME* time);
  HRESULT adviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie);
  HRESULT advisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                         DWORD_PTR* cookie);
  HRESULT unadvise(DWORD_PTR cookie);

  // Volume and balance in DirectSound's units; kept whatever the answer and
  // applied to every new ring.
  HRESULT setVolume(LONG volume);
  HRESULT setBalance(LONG balance);
  LONG volume();
  LONG balance();

  // One statistic; `second` is always 0 (RenderEngineStatParams.cpp).
  HRESULT getStatParam(DWORD param, DWORD& first, DWORD& second);

  // The engine's parts, for tests that place a step inside a wait.
  SoundRing& ring() { return _ring; }
  ClockScheduler& clockScheduler() { return _clockScheduler; }

 private:
  // A sample on its way through receive: what it says of itself, then what
  // the steps make of it.
  struct Delivery {
    IMediaSample* sample;
    LONG length = 0;  // bytes to write, never negative once admitted
    bool hasTime = false;
    REFERENCE_TIME tStart = 0;  // stream time of the bytes to write
    bool discontinuity = false;
    CMediaType carriedType;     // valid when formatChange
    bool formatChange = false;  // it carries a type other than the connection's
    const BYTE* data = nullptr;
    bool ringWasEmpty = true;  // nothing was queued when it was stretched
    bool stretched = false;    // data came out of the stretcher
  };

  HRESULT notifyEvent(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
    return _services.notify ? _services.notify(code, parameter1, parameter2) : E_FAIL;
  }
  LONG_PTR filterParameter() const { return reinterpret_cast<LONG_PTR>(_services.filter); }

  // The stop-to-pause steps of Pause and Run. Called with _receiveLock and
  // _filterLock held.
  HRESULT leaveStopped();

  // A ring for the connection format at the current volume and balance, and
  // its release; each takes _filterLock.
  HRESULT setupBuffer(LONG minBytes) {
    std::lock_guard filter(_filterLock);
    return _ring.setupBuffer(_mediaType, minBytes, _volume, _balance);
  }
  HRESULT releaseBuffer() { return _ring.releaseBuffer(); }

  // The renderer's part of each pass of the clock thread
  // (RenderEnginePlayback.cpp): starts waiting audio that is due, stops
  // played-out audio, signals the advise requests and books the next pass.
  // With _filterLock held; false when a failure ends the thread.
  bool clockPass();

  // The steps of receive (RenderEngineDelivery.cpp), in their order. Each
  // says which lock its caller holds; none waits with _filterLock held.
  // The sample's length, time stamps and flags; no lock.
  static Delivery readSample(IMediaSample* sample);
  // Logs the sample and refuses it while stopped, without a ring or while
  // flushing, else counts it; under _filterLock.
  HRESULT admitSample(Delivery& d);
  // Reads a type the sample carries and compares it with the connection's;
  // takes _filterLock for the comparison.
  HRESULT readCarriedType(Delivery& d);
  // A sample stamped before the segment's start is dropped; a type it
  // carries still becomes the connection's. Under _filterLock.
  HRESULT dropEarlySample(const Delivery& d);
  // The carried type becomes the connection's, with a ring and a stretcher
  // of its own; after the old format has played out, under _filterLock.
  HRESULT adoptCarriedFormat(const Delivery& d);
  // The bytes to write and their time; under _filterLock.
  void stretchSample(Delivery& d);
  // Whether a sample needs a bigger ring (one that holds it twice), and that
  // ring, made once the old one has played out; the latter under
  // _filterLock. Stretched audio never does: it may be twice the sample,
  // and a new ring would wait for the queued audio to drain, a break in the
  // sound; it goes into the ring in pieces as room comes.
  bool ringTooSmallFor(const Delivery& d) const { return !d.stretched && 2LL * d.length > _ring.bufferSize(); }
  HRESULT growRing(LONG length);
  // The bytes into the ring in pieces of at most half of it, each once
  // there is room for it: the waits without _filterLock, each piece under
  // it by writeAndBook.
  HRESULT queue(const Delivery& d);
  // Bytes [at, at + n) into the ring, booked with the render status, and the
  // start check; the first piece goes to the wave dump. Under _filterLock.
  HRESULT writeAndBook(const Delivery& d, LONG at, LONG n);
  HRESULT writeToRing(const BYTE* data, LONG length);
  void book(const Delivery& d);

  // S_OK when a delivery that waited may go on; otherwise what it returns:
  // VFW_E_WRONG_STATE when stopped, S_FALSE when flushing, E_FAIL without a
  // ring. Under _filterLock.
  HRESULT deliveryGuard() const;

  // A format carried by a sample becomes the connection's; one that cannot
  // be set ends the stream with EC_ERRORABORT. Under _filterLock.
  // adoptSampleType checks the type first, setSampleType takes one already
  // checked.
  HRESULT adoptSampleType(const CMediaType& mt);
  HRESULT setSampleType(const CMediaType& mt);

  // Playback start and stop (RenderEnginePlayback.cpp); called with
  // _filterLock held. startPlayback is the one start of queued audio: the
  // ring plays, the status books it playing, the clock thread plans for
  // its end. queueUntimed books untimed audio written into an empty ring:
  // it plays at once when the filter runs or renders while paused, and the
  // statistics count that start when `counted`.
  HRESULT checkAudioStart();
  HRESULT checkOutOfSamples();
  HRESULT stopPlayback();
  void startPlayback();
  void queueUntimed(LONG bytes, bool counted);
  // The device stopped playing (`cause` showed it): the ring is made anew
  // on the default device once; when that fails, or the new ring is lost
  // too, the graph hears EC_ERRORABORT and the ring goes. _filterLock held.
  void ringLost(HRESULT cause);
  // EC_COMPLETE to the graph, for the end of stream received or held.
  // _filterLock held.
  void reportComplete();
  // Queues what the stretcher still holds behind the audio in the ring,
  // untimed. Called by endOfStream with _receiveLock held and _filterLock
  // not held.
  void playStretchTail();

  // The statistics' hooks (RenderEngineStatistics.cpp); _filterLock held.
  DWORD ringFullness();
  REFERENCE_TIME foreignClockOffset();
  void logStatistics();

  Services _services;
  // Declared before every part that writes it, so it closes last.
  DiagnosticLog _logFile{_services.logPath};
  std::ostream& _log = _logFile.stream();
  // The filter and play state and the time base.
  RenderStatus _status{_log, *_services.clock};

  // Stream control (its own part).
  bool _isFlushing = false;
  // An end of stream received while paused, reported after Run; dropped by
  // Stop and by a flush. Guarded by _filterLock.
  bool _endOfStreamHeld = false;
  // The ring was lost for good and the graph told so: no completion comes
  // until the next start from Stopped. Guarded by _filterLock.
  bool _ringFailed = false;

  // Lock order: _clockLock, _receiveLock, _filterLock, _dsbLock.
  // _filterLock: all state, the connection, the graph, the sound buffer, the
  //   advise lists and the clock thread's state. Never held across a wait for
  //   samples, ring space or play-out.
  // _receiveLock: the streaming side; Receive and EndOfStream hold it through
  //   their waits.
  // _clockLock: held by the clock thread for its life (the destructor waits
  //   for that thread's end by its handle, then takes it).
  // _dsbLock: held by the sound-buffer thread for its life (releaseBuffer
  //   waits for that thread's end by its handle).
  CriticalSection _filterLock;
  CriticalSection _receiveLock;
  CriticalSection _clockLock;
  CriticalSection _dsbLock;

  // Auto-reset event made by initSound, closed by the destructor; the ring
  // has the other four.
  Event _threadEvent;  // wakes the clock thread

  // What the clock scheduler and the ring see of the render status.
  ClockTimeView _clockView{_status};
  RingStatusView _ringView{_status, _isFlushing};

  // The advise lists and the clock thread; it takes _clockLock for the
  // thread's life and _filterLock for each pass, in the order above.
  ClockScheduler _clockScheduler{_clockView,  _log, _threadEvent,
                                 _clockLock,  _filterLock,   [this] { return clockPass(); }};

  CMediaType _mediaType;  // the connection format, kept after Disconnect

  // The sound device, the ring and its thread; guarded by _filterLock. Its
  // thread holds _dsbLock for its life and only tries _filterLock.
  SoundRing _ring{_ringView,   _log, [this](HRESULT hr) { notifyEvent(EC_ERRORABORT, hr, 0); },
                  _filterLock, _dsbLock,      _services.device};
  // How often the current queue's end was booked anew from the play cursor.
  int _endPostponements = 0;

  // The rate, the stretcher, its containers and its delay; guarded by
  // _filterLock.
  RateBridge _rateBridge{_log, _services.modulePaths};
  WaveFile _waveFile;

  LONG _volume = 0;
  LONG _balance = 0;

  // Guarded by _filterLock. Another filter's clock the graph runs on (null
  // when it runs on ours); the renderer keeps playing on its own clock and
  // only measures the other's drift.
  ComPtr<IReferenceClock> _graphClock;
  PlaybackCounters _stats;
};
