// The ring: the DirectSound device and one looping secondary buffer made for
// the connection format, its sound-buffer thread, the writes into it and the
// waits for room or for the queued audio to play out.
//
// Invariant: the bytes from the play cursor forward to the write position are
// queued, those from the write position forward to the play cursor are free.
// No write crosses the end of the ring.
//
// Every call on the DirectSound buffer is made here: the start and stops of
// playback, the cursor, the lost-buffer check, volume and pan. What is done
// to the device at a start or a stop belongs in start, stop, fadeOut and
// stopAndRewind; how the delivery waits for room, in waitForSpace; whether
// a playing device still plays, in watchPlayback, and its replacement by
// the default device, in reopenDevice.
//
// Sound never starts or stops in mid-wave: the first audio written to an
// empty ring ramps in, and a ring that plays is stopped only after the audio
// the device has not taken yet (after the write cursor) was rewritten with a
// fade-out and that fade has been played (SoundRingFade.cpp).
//
// Handed its services: the renderer's state as SoundRing::Status (the
// filter and play state, a flush under way, the byte rate, the clock
// correction), its log, its graph-event report, and the renderer's
// _filterLock and _dsbLock, whose order the renderer declares. Thread
// contract: the operations are called with _filterLock held, except the two
// waits, which are called with _receiveLock held and never with _filterLock;
// the sound-buffer thread holds _dsbLock for its life and only tries
// _filterLock.
#pragma once

#include <atomic>
#include <functional>
#include <ostream>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "CriticalSection.h"
#include "Event.h"
#include "Fade.h"
#include "ThreadHandle.h"

class SoundRing {
 public:
  // What the ring reads of its renderer's state, and the one correction it
  // makes: the clock's slew toward the device. Read under _filterLock.
  class Status {
   public:
    virtual bool isStopped() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isFlushing() const = 0;
    virtual bool isEmpty() const = 0;
    virtual bool isWaiting() const = 0;
    // The byte rate of the ring's format, set by setupBuffer.
    virtual LONGLONG bytesPerSec() const = 0;
    virtual void setBytesPerSec(LONGLONG bytesPerSec) = 0;
    virtual DWORD msecNow() = 0;
    // The millisecond time at which the queued audio ends.
    virtual DWORD playEndMs() const = 0;
    // The play cursor passed the ring's start with `queuedBytes` ahead of it.
    virtual void synchronize(DWORD queuedBytes) = 0;

   protected:
    ~Status() = default;
  };

  // Sends EC_ERRORABORT with the failure to the graph.
  using ErrorSink = std::function<void(HRESULT)>;
  // Opens the default sound device.
  using DeviceFactory = std::function<HRESULT(IDirectSound8** device)>;
  static HRESULT systemDevice(IDirectSound8** device) { return DirectSoundCreate8(nullptr, device, nullptr); }

  SoundRing(Status& status, std::ostream& log, ErrorSink reportError, CriticalSection& filterLock,
            CriticalSection& dsbLock, DeviceFactory device = systemDevice);
  SoundRing(const SoundRing&) = delete;
  SoundRing& operator=(const SoundRing&) = delete;

  // The device and the ring's four events, once, at creation.
  HRESULT initSound();
  // Closed by the renderer's destructor, which then lets the ring and the
  // device go (the ring's thread has ended with the Stop before).
  void closeEvents();
  void releaseDevice() {
    _dsb8.reset();
    _ds.reset();
  }

  // A ring of 200 ms of the format (at least minBytes) with its thread, at
  // the volume and balance given; the byte rate is the format's from here on.
  HRESULT setupBuffer(const AM_MEDIA_TYPE& mediaType, LONG minBytes, LONG volume, LONG balance);
  // Releases the ring and waits for its thread; wakes both waits.
  HRESULT releaseBuffer();

  // Whether the device and a ring exist.
  bool hasDevice() const { return static_cast<bool>(_ds); }
  bool present() const { return static_cast<bool>(_dsb8); }
  LONG bufferSize() const { return _bufferSize; }
  // Whether the device can make a ring of the format: a trial buffer of
  // `bytes`, let go at once.
  HRESULT testFormat(const AM_MEDIA_TYPE& mediaType, DWORD bytes) const;

  // Playback of what the ring holds, from the play cursor, looping; the
  // device's failure, or S_OK (nothing without a ring).
  HRESULT start();
  // What a fade-out left: the bytes the device played from the play cursor
  // on before the fade began (heard after the stop was asked for), the
  // millisecond time at which that cursor was read, and whether queued audio
  // remains after that point.
  struct FadedStop {
    LONG played = 0;
    DWORD at = 0;
    bool remains = false;
  };
  // Playback held (a pause), after a fade-out: the ring is left where the
  // fade began, with the audio from there put back and faded in, so that
  // start goes on from there and nothing is lost or repeated. Blocks for the
  // fade plus the device's write-ahead. Nothing without a ring.
  FadedStop stop();
  // Playback that ends what is queued (a Stop, a flush, a format change)
  // fades out first and stops; the caller then rewinds or releases the
  // ring. Blocks as stop does.
  void fadeOut();
  // Playback stopped and the ring rewound: the play cursor and the next
  // write at its start. E_FAIL without a ring.
  HRESULT stopAndRewind();
  // Whether the system took the ring away (a lost device); false without
  // a ring.
  bool isLost() const;
  // Volume and pan of the ring, in DirectSound's units; S_OK without a ring
  // (setupBuffer applies the renderer's values to each new one).
  HRESULT setVolume(LONG volume);
  HRESULT setPan(LONG balance);

  // The next write goes to the ring's start, where a rewound ring plays.
  void rewindWrite() { _nextWrite = 0; }

  // Free bytes of the ring.
  LONG bufferSpace();
  // Writes at the write position, with _filterLock held (the sound-buffer
  // thread reads the position under it); takes at most half the ring.
  HRESULT writeBuffer(const BYTE* data, LONG n);
  // Zeroes up to 20 ms of free ring after the write position.
  void silenceAhead();
  // Bytes between the play cursor and the write position when the end of
  // the queued audio is near; 0 once the cursor has passed it.
  LONG bytesStillQueued();

  // Both block until there is room for n bytes, or until the queued audio
  // has played out; either ends at once when the filter stops, a flush
  // begins, Run comes or the ring goes.
  void waitForSpace(LONG n);
  void waitUntilEmpty();
  // Wakes both waits (the ring is empty or gone, room may be free), or only
  // the wait for room.
  void wakeWaits() {
    _receiveEvent.set();
    _bufferSpaceEvent.set();
  }
  void wakeSpaceWait() { _bufferSpaceEvent.set(); }

  // A device that stops playing is lost: judged while the filter runs and
  // the ring plays (`judged`), a play cursor that has not moved for half a
  // second of such playing, or a failing GetCurrentPosition or GetStatus.
  // S_OK while the ring plays, else what showed the loss: the failure, or
  // DSERR_NODRIVER for a cursor that stands still. Time that the ring does
  // not play by design (paused, stopped, empty, render-when-paused) is not
  // counted. With _filterLock held, `nowMs` on the millisecond timer.
  HRESULT watchPlayback(bool judged, DWORD nowMs);

  // Releases the ring and the device and opens the current default device,
  // for a ring made anew after a loss; no report. A new ring is then made
  // with setupBuffer. Once done, remadeUnproven() holds until a ring on the
  // new device has been seen playing.
  HRESULT reopenDevice();
  bool remadeUnproven() const { return _remadeUnproven; }
  // A new start from Stopped: a loss before it counts no more.
  void forgetLoss() {
    _remadeUnproven = false;
    restartWatch();
  }

  // Test hook, empty in use: runs as waitUntilEmpty begins, before it looks
  // at the ring, so a test can place another thread's step exactly there.
  void onDrainWait(std::function<void()> hook) { _drainWaitHook = std::move(hook); }
  // Ends a drain wait that nothing else would end.
  void wakeDrainWait() { _receiveEvent.set(); }

 private:
  // Silence laid after a fade-out: the play cursor is seen past the fade
  // some milliseconds late (Wine's moves in steps of about 10 ms, and a
  // loaded machine wakes the waiting thread late), and the ring stops only
  // then.
  static constexpr DWORD kFadeGuardMs = 50;
  // How far after the write cursor the fade begins: the device goes on
  // taking audio while the cursor is read and the ring rewritten.
  static constexpr DWORD kFadeLeadMs = 10;
  // How far past the fade the cursor must be before the ring stops: a device
  // whose cursor runs a little ahead of what is heard (its latency is a
  // mean) drops nothing but silence when it stops.
  static constexpr DWORD kFadeMarginMs = 10;

  // The fade-out of a playing ring and its stop; with `resumable`, the ring
  // is left at the fade's start with the audio put back and faded in.
  FadedStop fadeOutAndStop(bool resumable);

  // Where a fade-out goes in the ring, in bytes. `play` and `write` are the
  // cursors read as it began, `queued` the audio from the play cursor on,
  // `ahead` what the device has taken or will take before the fade begins
  // at `fadeStart`, `rest` the queued audio from there, `rewritten` the fade
  // and the silence after it, `kept` what of the rest is kept to be put back.
  struct FadePlan {
    std::size_t block = 1;
    DWORD play = 0;
    DWORD write = 0;
    LONG queued = 0;
    LONG ahead = 0;
    LONG fadeStart = 0;
    LONG rest = 0;
    LONG rewritten = 0;
    LONG kept = 0;
  };
  // The cursors, the queue and where the fade begins; false when the
  // cursors cannot be read.
  bool measureQueue(FadePlan& plan);
  // The rewritten span and what of it is kept, once the fade begins before
  // the queue ends.
  void planRewrite(FadePlan& plan, bool resumable);
  // Keeps what is put back, then writes the fade-out and the silence; false
  // when the ring cannot be locked.
  bool writeFadeOut(const FadePlan& plan);
  // Where, counted from the play cursor, the fade really began: past
  // `ahead` when the device took audio beyond it before it was written.
  LONG whereFadeLanded(const FadePlan& plan);
  // The device played on past the silence into the queued audio: that was
  // heard, so playback goes on from where the ring stopped, faded in.
  bool resumeWhereTheDeviceStopped(const FadePlan& plan, FadedStop& result);
  // Playback goes on from where the fade landed: the kept audio put back,
  // its start faded in.
  void putBackKept(const FadePlan& plan, LONG landed);

  // While the ring plays, a wait for room looks again this often.
  static constexpr DWORD kSpaceWaitSliceMs = 20;
  // A playing ring whose cursor stands still this long is lost.
  static constexpr DWORD kStandingStillLimitMs = 500;

  // The watch over a playing ring's cursor.
  struct PlaybackWatch {
    bool judging = false;  // the last look was made while judged
    DWORD lookedAtMs = 0;  // when
    DWORD cursor = 0;      // the cursor then
    unsigned laps = 0;     // and the passes over the ring's start
    DWORD stillMs = 0;     // judged time the cursor has stood still
  };

  // A new ring, or a new start: nothing judged yet, the cursor at 0.
  void restartWatch() {
    _watch = {};
    _watch.laps = _laps.load(std::memory_order_relaxed);
  }
  HRESULT writeChunk(const BYTE* data, LONG size);
  // The fade-in of a start of sound, on bytes just written to the ring.
  void rampInWritten(BYTE* region, DWORD bytes);
  // Runs f(pointer, bytes, offset into the span) over the one or two locked
  // regions of `bytes` from `offset`; false when the ring cannot be locked.
  template <typename F>
  bool eachRegion(LONG offset, LONG bytes, F f);
  // Waits until the play cursor has moved `bytes` on from `from`, or for
  // twice their playing time (a device that stands still).
  void waitPlayed(DWORD from, LONG bytes);
  LONG distance(LONG from, LONG to) const { return to >= from ? to - from : to - from + _bufferSize; }
  // Bytes queued when the play cursor passes offset 0, for synchronize.
  DWORD queuedAtRingStart();
  // Whether the booked end of the queue lies more than half a ring ahead:
  // with the play cursor at the write position, a full ring, not a drained
  // one.
  bool bookedFull();
  static DWORD WINAPI dsbThreadEntry(LPVOID ring);
  DWORD dsbThread();

  Status& _status;
  std::ostream& _log;
  ErrorSink _reportError;
  CriticalSection& _filterLock;
  CriticalSection& _dsbLock;
  DeviceFactory _device;

  ComPtr<IDirectSound8> _ds;
  ComPtr<IDirectSoundBuffer8> _dsb8;
  LONG _bufferSize = 0;
  LONG _nextWrite = 0;
  // The byte of silence in the ring's format.
  int _silence = 0;
  // The ramps in the ring's format, and how far the fade-in of the current
  // start of sound has come (in frames; at its end when none runs).
  Fade _fade;
  std::size_t _rampedIn = 0;
  // The queued audio a fade-out rewrote, kept to be put back; its storage
  // is made with the ring, so a stop allocates nothing.
  std::vector<BYTE> _kept;
  // Mirrors _dsb8 != null for the sound-buffer thread's loop test, which
  // reads it without _filterLock.
  std::atomic<bool> _ringPresent{false};
  // Passes of the play cursor over the ring's start, counted by the
  // sound-buffer thread: a cursor looked at a whole lap apart has moved.
  std::atomic<unsigned> _laps{0};

  // Auto-reset events made by initSound.
  Event _threadStartedLock;  // the sound-buffer thread runs
  Event _dsbEvent;           // the play cursor passed the ring's start
  Event _receiveEvent;       // the ring is empty or gone
  Event _bufferSpaceEvent;   // ring space may be free

  PlaybackWatch _watch;
  bool _remadeUnproven = false;

  std::function<void()> _drainWaitHook;
  // The sound-buffer thread, from setupBuffer to releaseBuffer.
  ThreadHandle _thread;
};
