/*
 * Keeps a buffer's bytes and hands them out in play order, wrapping or falling silent at the end.
 * begin sets the read position, pull advances it, and end makes pull return 0. One mutex covers
 * the bytes, gains and position, so a write never interleaves with a pull.
 */
#include "dsound_ring.h"

#include <algorithm>
#include <cstring>

namespace va::dsound {

namespace {

BYTE silenceByte(const SoundFormat& format) { return format.kind == SampleKind::U8 ? 0x80 : 0x00; }

}  // namespace

RingSource::RingSource(SoundFormat format, std::vector<BYTE> bytes)
    : _format(std::move(format)), _size(bytes.size()), _bytes(std::move(bytes)) {
  _gains.factor.assign(_format.channels, 1.0f);
}

// Clips at the end of the ring and does not wrap, so a wrapped region takes two calls.
void RingSource::write(std::size_t offset, const BYTE* source, std::size_t n) {
  std::lock_guard lock(_mutex);
  if (offset >= _size) return;
  std::memcpy(_bytes.data() + offset, source, std::min(n, _size - offset));
}

void RingSource::read(std::size_t offset, BYTE* target, std::size_t n) const {
  std::lock_guard lock(_mutex);
  if (offset >= _size) return;
  std::memcpy(target, _bytes.data() + offset, std::min(n, _size - offset));
}

void RingSource::setGains(ChannelGains gains) {
  std::lock_guard lock(_mutex);
  _gains = std::move(gains);
}

void RingSource::begin(std::size_t offset, bool looping) {
  std::lock_guard lock(_mutex);
  _active = true;
  _looping = looping;
  _pastEnd = false;
  _readOffset = offset % _size;
  _handed = 0;
}

void RingSource::setLooping(bool looping) {
  std::lock_guard lock(_mutex);
  _looping = looping;
}

void RingSource::end() {
  std::lock_guard lock(_mutex);
  _active = false;
}

std::size_t RingSource::pull(BYTE* target, std::size_t n) {
  std::lock_guard lock(_mutex);
  if (!_active) return 0;
  n -= n % _format.blockAlign;
  std::size_t done = 0;
  // With 8 bytes, a start at 4 and n = 12, a looping source copies 4 then 8; a non-looping one
  // copies 4 and adds 8 of silence.
  while (done < n) {
    if (_pastEnd) {
      std::memset(target + done, silenceByte(_format), n - done);
      done = n;
      break;
    }
    const std::size_t chunk = std::min(n - done, _size - _readOffset);
    std::memcpy(target + done, _bytes.data() + _readOffset, chunk);
    // Scaling the copy keeps the stored bytes as written, so read returns them unattenuated and
    // new gains apply from the next pull.
    applyGains(_format, _gains, target + done, chunk);
    done += chunk;
    _readOffset += chunk;
    if (_readOffset == _size) {
      _readOffset = 0;
      if (!_looping) _pastEnd = true;
    }
  }
  // Silence past the end counts too, so the total keeps growing after the sound has run out.
  _handed += done;
  return done;
}

std::uint64_t RingSource::handed() const {
  std::lock_guard lock(_mutex);
  return _handed;
}

}  // namespace va::dsound
