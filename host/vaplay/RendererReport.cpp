/*
 * Takes one snapshot of the renderer's counters and formats it as text. readRenderer fills a plain
 * struct, and the three formatters work from that copy alone, so none of them calls the renderer.
 * An invalid reading shortens what statusPart and summaryLine return; statsLine prints the fields
 * as they stand.
 */
#include "RendererReport.h"

#include <cstdio>

namespace va::vaplay {

RendererReading readRenderer(IAMAudioRendererStats* stats) {
  RendererReading r;
  if (!stats) return r;
  auto get = [&](DWORD param, DWORD& value) {
    DWORD second = 0;
    return SUCCEEDED(stats->GetStatParam(param, &value, &second));
  };
  DWORD error = 0;
  // The chain stops at the first parameter that fails, so an invalid reading may hold some
  // counters filled and the later ones still zero.
  r.valid = get(AM_AUDREND_STAT_PARAM_BREAK_COUNT, r.breaks) && get(AM_AUDREND_STAT_PARAM_SILENCE_DUR, r.silenceMs) &&
            get(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR, r.lastBufferMs) &&
            get(AM_AUDREND_STAT_PARAM_DISCONTINUITIES, r.discontinuities) &&
            get(AM_AUDREND_STAT_PARAM_SLAVE_MODE, r.slaveMode) && get(AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR, error) &&
            get(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS, r.fullness);
  // The signed error travels in an unsigned DWORD; the cast brings the sign back, so 0xFFFFFFFB
  // becomes -5.
  r.clockErrorMs = LONG(error);
  return r;
}

std::string statusPart(const RendererReading& r) {
  if (!r.valid) return {};
  char text[64];
  // The width of 3 keeps the text from shifting as the ring fills: 5, 45 and 100 take the same
  // space.
  std::snprintf(text, sizeof text, "  ring %3lu %%  breaks %lu", static_cast<unsigned long>(r.fullness),
                static_cast<unsigned long>(r.breaks));
  return text;
}

std::string statsLine(const RendererReading& r, double seconds) {
  char text[256];
  std::snprintf(text, sizeof text,
                "time=%.2f BREAK_COUNT=%lu SLAVE_MODE=%lu SILENCE_DUR=%lu LAST_BUFFER_DUR=%lu DISCONTINUITIES=%lu "
                "SLAVE_ACCUMERROR=%ld BUFFERFULLNESS=%lu",
                seconds, static_cast<unsigned long>(r.breaks), static_cast<unsigned long>(r.slaveMode),
                static_cast<unsigned long>(r.silenceMs), static_cast<unsigned long>(r.lastBufferMs),
                static_cast<unsigned long>(r.discontinuities), static_cast<long>(r.clockErrorMs),
                static_cast<unsigned long>(r.fullness));
  return text;
}

std::string summaryLine(const RendererReading& r, const std::string& played, double rate) {
  char text[256];
  if (!r.valid) {
    std::snprintf(text, sizeof text, "played %s at rate %.2f", played.c_str(), rate);
    return text;
  }
  std::snprintf(text, sizeof text, "played %s at rate %.2f; breaks %lu, silence for gaps %lu ms, discontinuities %lu",
                played.c_str(), rate, static_cast<unsigned long>(r.breaks), static_cast<unsigned long>(r.silenceMs),
                static_cast<unsigned long>(r.discontinuities));
  return text;
}

}  // namespace va::vaplay
