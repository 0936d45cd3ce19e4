// The renderer's statistics for IAMAudioRendererStats: breaks, silence for
// gaps in the time stamps, the last sample's length, discontinuities, and
// the drift of another filter's clock against the audio really played.
//
// A plain object the renderer feeds from its reception, playback and clock
// paths. Thread contract: called with the renderer's _filterLock held.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

class PlaybackCounters {
 public:
  // All counters back to 0: at each Stop to Pause.
  void reset();

  // A sample taken for playback: its length in 100 ns units.
  void sampleReceived(REFERENCE_TIME duration, bool discontinuity);
  // The queued audio played out while running and the ring stopped, at
  // millisecond time `nowMs`; `endStream` is the stream time it ended at.
  void ranOut(DWORD nowMs, REFERENCE_TIME endStream);
  // A flush or a stop: the next start is no restart.
  void flushed() { _dry = false; }
  // Playback of queued audio started at `nowMs`; `startStream` is its first
  // byte's stream time, or -1 for untimed audio. After running out this is a
  // restart: a break when the audio goes on where it stopped (the upstream
  // was late), silence for a gap when its time stamp lies later.
  void playbackStarted(DWORD nowMs, REFERENCE_TIME startStream);

  // Another filter's clock runs the graph: the difference between its time
  // and the renderer's own (which follows the device) when playback runs,
  // and later readings of that difference. Both in 100 ns units.
  void clockOffsetAtRun(REFERENCE_TIME graphMinusOwn);
  void clockOffsetNow(REFERENCE_TIME graphMinusOwn);
  void noForeignClock() { _foreignClock = false; }

  // The ring's queued share: `queued` of `size` bytes.
  static DWORD fullness(long queued, long size);

  // GetStatParam's answer for one AM_AUDREND_STAT_PARAM_* value, without
  // the ring's fullness (the renderer reads the ring): S_OK, E_NOTIMPL for
  // the parameters of a renderer that slaves its rate, E_INVALIDARG for
  // unknown ones.
  HRESULT get(DWORD param, DWORD& value1, DWORD& value2) const;

  // "breaks: 2 silence: 100 ms ..." for the log line at Stop.
  std::string text(DWORD fullnessPercent) const;

 private:
  DWORD _breaks = 0;
  DWORD _silenceMs = 0;
  DWORD _lastBufferMs = 0;
  DWORD _discontinuities = 0;

  bool _dry = false;  // the ring ran out while running and has not restarted
  DWORD _dryAtMs = 0;
  REFERENCE_TIME _dryEndStream = 0;

  bool _foreignClock = false;
  REFERENCE_TIME _offsetAtRun = 0;
  REFERENCE_TIME _offsetNow = 0;
};
