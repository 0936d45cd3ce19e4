// What vaplay tells about the renderer's statistics (IAMAudioRendererStats):
// the status line's part, the machine-readable line of --stats, and the
// summary at the end of a run.
#pragma once

#include <string>

#include "platform.h"

namespace va::vaplay {

struct RendererReading {
  bool valid = false;  // the renderer answered
  DWORD breaks = 0, silenceMs = 0, lastBufferMs = 0, discontinuities = 0, slaveMode = 0, fullness = 0;
  LONG clockErrorMs = 0;
};

// Null `stats` (a renderer without the interface) gives an invalid reading.
RendererReading readRenderer(IAMAudioRendererStats* stats);

// "  ring 45 %  breaks 0", or nothing without a reading.
std::string statusPart(const RendererReading& reading);
// "time=1.00 BREAK_COUNT=0 SILENCE_DUR=0 ..." at position `seconds`.
std::string statsLine(const RendererReading& reading, double seconds);
// "played 0:03.0 of 0:03.0 at rate 1.0; breaks 0, silence for gaps 0 ms, ..."
std::string summaryLine(const RendererReading& reading, const std::string& played, double rate);

}  // namespace va::vaplay
