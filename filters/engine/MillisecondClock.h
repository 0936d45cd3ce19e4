// The renderer's millisecond time: an unsigned 32-bit count of milliseconds
// since the first reading, taken from a replaceable timer (the system's
// timeGetTime for the module, a controlled one in tests).
//
// Thread contract: now() may be called from any thread at any time; the first
// reading fixes the origin once, whichever thread makes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform.h"

class MillisecondClock {
 public:
  using Timer = DWORD (*)();

  explicit MillisecondClock(Timer timer) noexcept : _timer(timer) {}
  MillisecondClock(const MillisecondClock&) = delete;
  MillisecondClock& operator=(const MillisecondClock&) = delete;

  // Milliseconds since the first call, modulo 2^32: the first call returns 0.
  // The subtraction is modular, so the timer's own wrap goes unnoticed.
  DWORD now() noexcept {
    DWORD t = _timer();
    std::uint64_t origin = _origin.load(std::memory_order_acquire);
    if (origin == unset) [[unlikely]] {
      origin = fixOrigin(t);
      // Another thread fixed the origin first, possibly from a later reading
      // than ours: read again so the result cannot fall before the origin.
      if (origin != t) t = _timer();
    }
    return t - static_cast<DWORD>(origin);
  }

  // The system millisecond timer with one origin for the whole process,
  // shared by every renderer.
  static MillisecondClock& process() noexcept;

 private:
  static constexpr std::uint64_t unset = ~std::uint64_t{0};

  std::uint64_t fixOrigin(DWORD t) noexcept {
    std::uint64_t expected = unset;
    return _origin.compare_exchange_strong(expected, t, std::memory_order_acq_rel) ? t : expected;
  }

  Timer _timer;
  std::atomic<std::uint64_t> _origin{unset};
};
