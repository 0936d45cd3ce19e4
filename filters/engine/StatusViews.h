// The render status as the ring and the clock scheduler see it: each is
// handed exactly the interface it declares (SoundRing::Status,
// ClockScheduler::TimeBase), answered by the renderer's RenderStatus and,
// for the ring, the renderer's flag of a flush under way.
//
// Thread contract: that of what they forward to, RenderStatus's.
#pragma once

#include "ClockScheduler.h"
#include "RenderStatus.h"
#include "SoundRing.h"

class RingStatusView final : public SoundRing::Status {
 public:
  RingStatusView(RenderStatus& status, const bool& flushing) : _status(status), _flushing(flushing) {}

  bool isStopped() const override { return _status.isStopped(); }
  bool isPaused() const override { return _status.isPaused(); }
  bool isFlushing() const override { return _flushing; }
  bool isEmpty() const override { return _status.isEmpty(); }
  bool isWaiting() const override { return _status.isWaiting(); }
  LONGLONG bytesPerSec() const override { return _status.bytesPerSec(); }
  void setBytesPerSec(LONGLONG bytesPerSec) override { _status.setBytesPerSec(bytesPerSec); }
  DWORD msecNow() override { return _status.msecNow(); }
  DWORD playEndMs() const override { return _status.playEndMs(); }
  void synchronize(DWORD queuedBytes) override { _status.synchronize(queuedBytes); }

 private:
  RenderStatus& _status;
  const bool& _flushing;
};

class ClockTimeView final : public ClockScheduler::TimeBase {
 public:
  explicit ClockTimeView(RenderStatus& status) : _status(status) {}

  bool isStopped() const override { return _status.isStopped(); }
  DWORD msecNow() override { return _status.msecNow(); }
  REFERENCE_TIME refTimeNow() override { return _status.refTimeNow(); }
  DWORD ref2ms(REFERENCE_TIME t) const override { return _status.ref2ms(t); }

 private:
  RenderStatus& _status;
};
