// The reference clock's advise lists and the clock thread that serves them.
#include "ClockScheduler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

constexpr REFERENCE_TIME never = std::numeric_limits<REFERENCE_TIME>::max();
// One-shot requests may be signalled this much early (1 ms).
constexpr REFERENCE_TIME adviseEarliness = 10000;
// A periodic client that fell behind gets this many releases per pass and
// is then moved to the first period boundary after now.
constexpr int maxPeriodicCatchUp = 5;

// One counter for every renderer in the process; the first cookie is 1.
std::atomic<DWORD> adviseCookieCounter{0};

// Times handed in from outside may be anything; a sum past the range stands
// for never rather than wrapping into the past.
REFERENCE_TIME addSaturated(REFERENCE_TIME a, REFERENCE_TIME b) {
  REFERENCE_TIME sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? never : std::numeric_limits<REFERENCE_TIME>::min();
  return sum;
}

DWORD nextCookie() { return adviseCookieCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

ClockScheduler::ClockScheduler(TimeBase& status, std::ostream& log, Event& threadEvent, CriticalSection& clockLock,
                               CriticalSection& filterLock, Pass pass)
    : _status(status),
      _log(log),
      _threadEvent(threadEvent),
      _clockLock(clockLock),
      _filterLock(filterLock),
      _pass(std::move(pass)) {}

HRESULT ClockScheduler::getTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  if (_status.isStopped()) {
    *time = 0;
    return S_OK;
  }
  // Never backwards between two stop-to-pause steps, even when the time base
  // is moved back; it stands still until the clock has caught up.
  _lastTime = std::max(_status.refTimeNow(), _lastTime);
  *time = _lastTime;
  return S_OK;
}

HRESULT ClockScheduler::adviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                   DWORD_PTR* cookie) {
  // A failed request hands out no cookie: 0 names no request.
  if (cookie) *cookie = 0;
  if (_status.isStopped()) return VFW_E_WRONG_STATE;
  const DWORD id = nextCookie();
  const REFERENCE_TIME time = addSaturated(baseTime, streamTime);
  if (time <= _status.refTimeNow()) {
    if (cookie) *cookie = id;
    SetEvent(reinterpret_cast<HANDLE>(event));
    _log << "AdviseTime immediately: " << baseTime << ' ' << streamTime << ' ' << time << std::endl;
    return S_OK;
  }
  try {
    _singleAdvises.push_back({event, id, time});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (cookie) *cookie = id;
  if (_status.ref2ms(time) < _nextWake) _threadEvent.set();
  _log << "AdviseTime: " << baseTime << ' ' << streamTime << ' ' << time << " ";
  if (cookie)
    _log << id << std::endl;
  else
    _log << "no cookie" << std::endl;
  return S_OK;
}

HRESULT ClockScheduler::advisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                       HSEMAPHORE semaphore, DWORD_PTR* cookie) {
  if (cookie) *cookie = 0;
  if (_status.isStopped()) return VFW_E_WRONG_STATE;
  if (periodTime <= 0) return E_INVALIDARG;
  if (!cookie) return E_POINTER;
  if (startTime <= 0 || startTime == never) return E_INVALIDARG;
  const DWORD id = nextCookie();
  try {
    _periodicAdvises.push_back({semaphore, id, startTime, periodTime});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = id;
  if (_status.ref2ms(startTime) < _nextWake) _threadEvent.set();
  _log << "AdvisePeriodic: " << startTime << ' ' << periodTime << " " << id << std::endl;
  return S_OK;
}

HRESULT ClockScheduler::unadvise(DWORD_PTR cookie) {
  _log << "Unadvise! " << cookie << std::endl;
  auto single = std::find_if(_singleAdvises.begin(), _singleAdvises.end(),
                             [cookie](const SingleAdvise& a) { return a.cookie == cookie; });
  if (single != _singleAdvises.end()) {
    _singleAdvises.erase(single);
    return S_OK;
  }
  auto periodic = std::find_if(_periodicAdvises.begin(), _periodicAdvises.end(),
                               [cookie](const PeriodicAdvise& a) { return a.cookie == cookie; });
  if (periodic != _periodicAdvises.end()) {
    _periodicAdvises.erase(periodic);
    return S_OK;
  }
  return E_FAIL;
}

REFERENCE_TIME ClockScheduler::doSignal(REFERENCE_TIME t) {
  _log << "doSignal: " << t << ' ' << _singleAdvises.size() << ' ' << _periodicAdvises.size() << std::endl;
  REFERENCE_TIME result = never;

  // From the back, so erasing keeps the indices still to visit valid.
  for (size_t i = _singleAdvises.size(); i-- > 0;) {
    const SingleAdvise& advise = _singleAdvises[i];
    if (advise.time <= addSaturated(t, adviseEarliness)) {
      _log << "signal1: " << advise.time << std::endl;
      SetEvent(reinterpret_cast<HANDLE>(advise.event));
      _singleAdvises.erase(_singleAdvises.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      result = std::min(result, advise.time);
    }
  }

  for (PeriodicAdvise& advise : _periodicAdvises) {
    int count = 0;
    while (advise.next <= t) {
      _log << "signal2: " << advise.next << std::endl;
      ReleaseSemaphore(reinterpret_cast<HANDLE>(advise.semaphore), 1, nullptr);
      advise.next = addSaturated(advise.next, advise.period);
      if (++count == maxPeriodicCatchUp) {
        const REFERENCE_TIME q = (t - advise.next) / advise.period;
        advise.next = addSaturated(advise.next, (q + 1) * advise.period);
        _log << "skipping signals to: " << advise.next << std::endl;
        break;
      }
    }
    result = std::min(result, advise.next);
  }

  _log << "doSignal result: " << result << std::endl;
  return result;
}

HRESULT ClockScheduler::startClockThread() {
  const LONG previous = _threadState;
  if (previous == 1) return S_OK;
  _threadState = 1;
  // A thread asked to end that has not yet seen it simply carries on: it
  // reads the state again before it would end.
  if (previous == 2) return S_OK;
  // A thread that ended by itself (state 0, set under _filterLock) has only
  // its return left: start() waits for it before the handle is reused.
  if (!_thread.start(&ClockScheduler::clockThreadEntry, this)) {
    _threadState = 0;
    return E_FAIL;
  }
  if (!_thread.setPriority(THREAD_PRIORITY_ABOVE_NORMAL))
    _log << "error: Could not raise priority of render thread!" << std::endl;
  // The thread signals before it takes _filterLock, which is held here.
  WaitForSingleObject(_clockThreadStarted.handle(), INFINITE);
  return S_OK;
}

HRESULT ClockScheduler::stopClockThread() {
  if (_threadState != 0) {
    _threadState = 2;
    _threadEvent.set();
  }
  return S_OK;
}

std::function<void()> ClockScheduler::threadStartHook;

DWORD WINAPI ClockScheduler::clockThreadEntry(LPVOID scheduler) {
  if (threadStartHook) threadStartHook();
  static_cast<ClockScheduler*>(scheduler)->clockThreadMain();
  return 0;
}

void ClockScheduler::clockThreadMain() {
  std::lock_guard clock(_clockLock);
  _clockThreadStarted.set();
  std::unique_lock filter(_filterLock);
  _log << "thread started! " << std::endl;
  while (_threadState != 2) {
    if (!_pass()) {
      _threadState = 0;
      _log << "thread stopped! " << std::endl;
      return;
    }

    // Reset only while holding _filterLock: every set is made under it, so
    // no wake-up request between this pass and the wait is lost.
    _threadEvent.reset();
    const DWORD wake = _nextWake;
    filter.unlock();
    const DWORD now = _status.msecNow();
    // Modular: a wake-up time already past gives the 1 ms minimum.
    const auto ahead = static_cast<std::int32_t>(wake - now);
    const DWORD timeout = wake == std::numeric_limits<DWORD>::max() ? INFINITE : static_cast<DWORD>(std::max(1, ahead));
    WaitForSingleObject(_threadEvent.handle(), timeout);
    filter.lock();
  }
  _threadState = 0;
  _log << "thread stopped! " << std::endl;
}
