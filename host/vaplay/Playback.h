// What vaplay's playing loop drives: our own graph host, or the system's
// filter graph manager. Keys, the status line, --stats and the end of a run
// are the same over both.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ComPtr.h"
#include "Options.h"
#include "Guids.h"
#include "platform.h"

namespace va::vaplay {

struct PlaybackEvent {
  LONG code = 0;
  LONG_PTR parameter1 = 0;
};

class Playback {
 public:
  virtual ~Playback() = default;
  virtual HRESULT run() = 0;
  virtual HRESULT pause() = 0;
  virtual HRESULT stop() = 0;
  virtual HRESULT seek(REFERENCE_TIME position) = 0;
  virtual HRESULT setRate(double rate) = 0;
  virtual REFERENCE_TIME position() = 0;
  virtual REFERENCE_TIME duration() = 0;
  virtual std::optional<PlaybackEvent> nextEvent(std::chrono::milliseconds timeout) = 0;
  // Where the file turned out to be damaged (the position of the first
  // frame that did not decode), once the source knows.
  virtual std::optional<REFERENCE_TIME> damagedAt() { return std::nullopt; }
};

// Plays `playback`, set up with `renderer` in it, to its end, a key q, a
// signal or an error; returns vaplay's exit status.
int runPlayback(Playback& playback, IBaseFilter* renderer, const Options& options);

// The system's filter graph manager: the renderer first, then RenderFile.
// Windows only; elsewhere it says so.
int playThroughSystemGraph(const Options& options, IBaseFilter* renderer);

// The property page's text and the render-when-paused switch, for
// --properties; vaplay's exit status.
int showProperties(IPin* input, IRenderWhenPaused* whenPaused);

// One line on standard error; returns `status`.
int fail(int status, const std::string& message);

}  // namespace va::vaplay
