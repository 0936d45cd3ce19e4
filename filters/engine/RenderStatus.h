// The renderer's timing state: filter state, play state of the audio queued
// in the sound buffer, and the time base of its reference clock, with the two
// corrections that keep that clock on the audio really played.
//
// Time scales: millisecond time (msecNow, unsigned 32-bit); raw time
// (millisecond time x 10000); reference time (raw time - _clockBase), the
// graph clock; stream time (reference time - _tStart), the time stamps.
//
// A member of the renderer's engine, handed the engine's log and millisecond
// clock. Thread contract: no lock of its own. Every operation that changes a field
// is called with the renderer's _filterLock held. isStopped, isEmpty and
// getRenderWhenPaused may also be called holding only _receiveLock or no
// lock, which is why those three fields are atomic (relaxed: single values,
// no ordering implied). Operations do not check their preconditions.
#pragma once

#include <atomic>
#include <ostream>

#include "MillisecondClock.h"
#include "platform.h"

class RenderStatus {
 public:
  enum PlayState : std::int32_t {
    PlayEmpty = 0,    // nothing queued
    PlayWaiting = 1,  // audio queued, the sound buffer not playing
    PlayPlaying = 2,  // the sound buffer plays
  };

  RenderStatus(std::ostream& log, MillisecondClock& clock) : _log(log), _clock(&clock) {}
  RenderStatus(const RenderStatus&) = delete;
  RenderStatus& operator=(const RenderStatus&) = delete;

  FILTER_STATE getState() const { return _state.load(std::memory_order_relaxed); }
  bool isStopped() const { return getState() == State_Stopped; }
  bool isPaused() const { return getState() == State_Paused; }
  bool isRunning() const { return getState() == State_Running; }
  bool isPausedRendering() const { return isPaused() && getRenderWhenPaused(); }
  bool isEmpty() const { return playState() == PlayEmpty; }
  bool isWaiting() const { return playState() == PlayWaiting; }
  bool isPlaying() const { return playState() == PlayPlaying; }
  bool isRunningWait() const { return isRunning() && isWaiting(); }
  bool isUntimed() const { return _streamStart == -1; }
  bool getRenderWhenPaused() const { return _renderWhenPaused.load(std::memory_order_relaxed); }
  void setRenderWhenPaused(bool on) { _renderWhenPaused.store(on, std::memory_order_relaxed); }

  DWORD msecNow() { return _clock->now(); }
  REFERENCE_TIME bytes2time(LONG bytes) const;
  REFERENCE_TIME refTimeNow() { return ms2ref(msecNow()); }
  REFERENCE_TIME ms2ref(DWORD ms) const { return rawTime(ms) - _clockBase; }
  DWORD ref2ms(REFERENCE_TIME t) const;
  REFERENCE_TIME stream2ref(REFERENCE_TIME t);
  REFERENCE_TIME startRefTime() const { return _tStart + _streamStart; }
  // Waiting: the stream time of the first queued byte, -1 untimed.
  REFERENCE_TIME streamStart() const { return _streamStart; }
  // The stream time at millisecond time `ms`.
  REFERENCE_TIME ms2stream(DWORD ms) const { return ms2ref(ms) - _tStart; }
  DWORD playEndMs() const { return static_cast<DWORD>(_playEnd / 10000); }
  // The ring's byte rate, the divisor of every byte-to-time conversion; set
  // from the connected format before any audio is accounted.
  LONGLONG bytesPerSec() const { return _bytesPerSec; }
  void setBytesPerSec(LONGLONG bytesPerSec) { _bytesPerSec = bytesPerSec; }

  void stop2pause();
  void pause2run(REFERENCE_TIME tStart);
  void run2pause();
  void toStopped();

  void empty2wait(REFERENCE_TIME t, LONG bytes);
  void empty2waitUntimed(LONG bytes);
  void empty2play(LONG bytes);
  void addTimed(LONG bytes, REFERENCE_TIME t);
  void addUntimed(LONG bytes);
  void wait2play();
  // At millisecond time `at` (the play cursor's reading), of which the
  // device still played `heard` (a fade-out's lead): the waiting audio
  // starts after it.
  void play2wait(DWORD at, REFERENCE_TIME heard);
  void toEmpty();
  // Playing: the queue's end booked anew, `bytes` and 1 ms from now (the
  // play cursor shows them still ahead of it).
  void rebookPlayEnd(LONG bytes);
  void fixTime(REFERENCE_TIME endStreamTime);
  void synchronize(DWORD queuedBytes);

 protected:
  static LONGLONG rawTime(DWORD ms) { return static_cast<LONGLONG>(static_cast<ULONGLONG>(ms) * 10000u); }
  PlayState playState() const { return _playState.load(std::memory_order_relaxed); }
  void setPlayState(PlayState s) { _playState.store(s, std::memory_order_relaxed); }
  void setState(FILTER_STATE s) { _state.store(s, std::memory_order_relaxed); }

  std::ostream& _log;
  std::atomic<bool> _renderWhenPaused{false};
  std::atomic<FILTER_STATE> _state{State_Stopped};
  std::atomic<PlayState> _playState{PlayEmpty};
  // Set from the connected format before any audio is accounted: the divisor
  // of every byte-to-time conversion.
  LONGLONG _bytesPerSec = 0;
  LONGLONG _clockBase = 0;          // raw time of reference time 0
  REFERENCE_TIME _tStart = 0;       // reference time of stream time 0
  REFERENCE_TIME _bufferTime = 0;   // waiting: duration queued
  REFERENCE_TIME _streamStart = 0;  // waiting: stream time of the first queued byte, -1 untimed
  LONGLONG _playEnd = 0;            // playing: raw time at which the queue runs dry

 private:
  MillisecondClock* _clock;
};
