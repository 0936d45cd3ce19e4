// The reference clock's advise requests and the clock thread that serves
// them: from each stop-to-pause step to the following Stop the thread
// signals due requests, lets the renderer start waiting audio and stop
// played-out audio (its pass), then sleeps until the next moment it knows of
// or until the wake-up event is set.
//
// Handed its services: the renderer's time base (ClockScheduler::TimeBase),
// its log, the wake-up event, and the renderer's _clockLock and _filterLock,
// whose order the renderer declares. Thread contract: every operation but
// joinClockThread is called with _filterLock held; the clock thread holds
// _clockLock for its life and _filterLock for each pass.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "platform.h"

#include "CriticalSection.h"
#include "Event.h"
#include "ThreadHandle.h"

// A pending request, kept by value in order of registration.
struct SingleAdvise {
  HEVENT event;         // set once when the time is reached
  DWORD cookie;
  REFERENCE_TIME time;  // due reference time
};

struct PeriodicAdvise {
  HSEMAPHORE semaphore;   // released once per period
  DWORD cookie;
  REFERENCE_TIME next;    // reference time of the next release
  REFERENCE_TIME period;  // > 0
};

class ClockScheduler {
 public:
  // What the scheduler reads of its renderer's time base, under _filterLock
  // (msecNow from any thread).
  class TimeBase {
   public:
    virtual bool isStopped() const = 0;
    virtual DWORD msecNow() = 0;
    virtual REFERENCE_TIME refTimeNow() = 0;
    // The millisecond time at which reference time `t` occurs, clamped.
    virtual DWORD ref2ms(REFERENCE_TIME t) const = 0;

   protected:
    ~TimeBase() = default;
  };

  // The renderer's part of a pass, with _filterLock held: it serves the
  // playback, signals the requests through doSignal and books _nextWake.
  // False ends the thread (the renderer has reported why).
  using Pass = std::function<bool()>;

  ClockScheduler(TimeBase& status, std::ostream& log, Event& threadEvent, CriticalSection& clockLock,
                 CriticalSection& filterLock, Pass pass);
  ClockScheduler(const ClockScheduler&) = delete;
  ClockScheduler& operator=(const ClockScheduler&) = delete;

  // IReferenceClock's answers.
  HRESULT getTime(REFERENCE_TIME* time);
  HRESULT adviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie);
  HRESULT advisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                         DWORD_PTR* cookie);
  HRESULT unadvise(DWORD_PTR cookie);

  // A new time base from 0 (stop-to-pause): nothing booked, GetTime from 0.
  void restart() {
    _nextWake = 0;
    _lastTime = 0;
  }
  // The clock thread's start signal, at creation; closed by the renderer's
  // destructor.
  bool createEvents() { return _clockThreadStarted.create(); }
  void closeEvents() { _clockThreadStarted.close(); }
  // On return a new thread holds _clockLock.
  HRESULT startClockThread();
  HRESULT stopClockThread();
  // Returns once the thread that stopClockThread asked to end (or that
  // ended by itself) has ended, also when it had not yet begun; at once
  // without one. Called without _filterLock, which its last pass takes.
  void joinClockThread() { _thread.join(); }

  // Test hook, empty in use: runs on every new clock thread before it
  // touches its scheduler. Process-wide, as the renderer may be gone by then.
  static std::function<void()> threadStartHook;

  // Signals the requests due at reference time t (one-shot ones up to 1 ms
  // early); the earliest time still pending, or the maximum for none.
  REFERENCE_TIME doSignal(REFERENCE_TIME t);
  // Millisecond time of the thread's next pass.
  DWORD nextWake() const { return _nextWake; }
  void setNextWake(DWORD ms) { _nextWake = ms; }

 private:
  static DWORD WINAPI clockThreadEntry(LPVOID scheduler);
  void clockThreadMain();

  TimeBase& _status;
  std::ostream& _log;
  Event& _threadEvent;
  CriticalSection& _clockLock;
  CriticalSection& _filterLock;
  Pass _pass;

  DWORD _nextWake = 0;
  REFERENCE_TIME _lastTime = 0;
  std::vector<SingleAdvise> _singleAdvises;
  std::vector<PeriodicAdvise> _periodicAdvises;
  // 0: no clock thread; 1: it runs; 2: it has been asked to end.
  LONG _threadState = 0;
  Event _clockThreadStarted;  // the clock thread holds _clockLock
  ThreadHandle _thread;       // the clock thread, until joined
};
