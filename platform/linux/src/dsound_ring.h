// The bytes of one secondary buffer and the position from which the device
// takes them. The buffer writes into it on Unlock; the device pulls from it
// (PulseAudio's main loop thread, or the virtual device's callers) with the
// volume and pan of the moment applied.
//
// Thread contract: any thread. Its lock is the innermost of the sound layer:
// nothing else is locked while it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsound_format.h"
#include "dsound_gain.h"

namespace va::dsound {

class RingSource {
 public:
  RingSource(SoundFormat format, std::vector<BYTE> bytes);

  const SoundFormat& format() const { return _format; }
  std::size_t size() const { return _size; }

  void write(std::size_t offset, const BYTE* source, std::size_t n);
  void read(std::size_t offset, BYTE* target, std::size_t n) const;
  void setGains(ChannelGains gains);

  // Begins handing out bytes from offset. A source that does not loop hands
  // out silence once its read position reaches the end of the ring.
  void begin(std::size_t offset, bool looping);
  void setLooping(bool looping);
  // Hands out nothing more until the next begin().
  void end();

  // Copies up to n bytes (whole frames) to target and returns how many;
  // 0 when not begun.
  std::size_t pull(BYTE* target, std::size_t n);
  // Bytes handed out since begin().
  std::uint64_t handed() const;

 private:
  const SoundFormat _format;
  const std::size_t _size;

  mutable std::mutex _mutex;  // guards everything below
  std::vector<BYTE> _bytes;
  ChannelGains _gains;
  bool _active = false;
  bool _looping = true;
  bool _pastEnd = false;   // a non-looping source has run out
  std::size_t _readOffset = 0;
  std::uint64_t _handed = 0;
};

}  // namespace va::dsound
