// The engine's life (construction, the sound device and events, destruction)
// and its small answers: the reference clock, volume and balance.
#include "RenderEngine.h"

RenderEngine::RenderEngine(Services services) : _services(std::move(services)) {
  char path[1024];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  path[length < sizeof path ? length : sizeof path - 1] = '\0';
  _log << "Exec file name: " << path << std::endl;
  if (!_services.wavePath.empty()) _waveFile.open(_services.wavePath);
}

RenderEngine::~RenderEngine() {
  // Paused or running, the clock thread would hold _clockLock forever and
  // the sound-buffer thread run on a freed object: stop first, as the graph
  // would have.
  if (!_status.isStopped()) stop();
  // By its handle: the host may unload the module right after this
  // destructor, and the thread must have left the module's code by then.
  _clockScheduler.joinClockThread();
  {
    std::lock_guard clock(_clockLock);
    std::lock_guard filter(_filterLock);
    _threadEvent.close();
    _clockScheduler.closeEvents();
    _ring.closeEvents();
  }
  _ring.releaseDevice();
  // The locks and the lists go with the members; the log closes last of
  // the parts that write it.
}

HRESULT RenderEngine::initSound() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  if (HRESULT hr = _ring.initSound(); FAILED(hr)) return hr;
  return _threadEvent.create() && _clockScheduler.createEvents() ? S_OK : E_FAIL;
}

// The reference clock runs on the engine's own time base, answered by the
// clock scheduler.
HRESULT RenderEngine::getTime(REFERENCE_TIME* time) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.getTime(time);
}

HRESULT RenderEngine::adviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                 DWORD_PTR* cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.adviseTime(baseTime, streamTime, event, cookie);
}

HRESULT RenderEngine::advisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                     DWORD_PTR* cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.advisePeriodic(startTime, periodTime, semaphore, cookie);
}

HRESULT RenderEngine::unadvise(DWORD_PTR cookie) {
  std::lock_guard filter(_filterLock);
  return _clockScheduler.unadvise(cookie);
}

// Volume and balance are in DirectSound's own units (hundredths of a
// decibel), so nothing is converted or range-checked here: DirectSound
// refuses what it cannot play. The values outlive the ring: setupBuffer
// applies them to every new one, and _filterLock orders that with these
// calls.
HRESULT RenderEngine::setVolume(LONG volume) {
  std::lock_guard filter(_filterLock);
  _volume = volume;
  return _ring.setVolume(volume);
}

HRESULT RenderEngine::setBalance(LONG balance) {
  std::lock_guard filter(_filterLock);
  _balance = balance;
  return _ring.setPan(balance);
}

LONG RenderEngine::volume() {
  std::lock_guard filter(_filterLock);
  return _volume;
}

LONG RenderEngine::balance() {
  std::lock_guard filter(_filterLock);
  return _balance;
}
