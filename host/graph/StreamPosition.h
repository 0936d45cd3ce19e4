// What the graph host asks of a source's output pin to tell the position
// being heard: the media position at a stream time of the current segment,
// through every rate change the source made without a flush. A source whose
// rate changes restart its time stamps needs no such answer, and the graph
// then reckons with one rate from the segment's start.
#pragma once

#include "platform.h"

namespace va::host {

// {8C2E5B71-4D93-4A6F-B0E8-3F17C9A2D564}
inline constexpr GUID IID_IStreamPosition = {
    0x8C2E5B71, 0x4D93, 0x4A6F, {0xB0, 0xE8, 0x3F, 0x17, 0xC9, 0xA2, 0xD5, 0x64}};

struct IStreamPosition : public IUnknown {
  // The media position (100 ns units) of what plays at `streamTime`, within
  // the segment's start and stop; E_POINTER for a null `position`.
  virtual HRESULT STDMETHODCALLTYPE PositionAt(REFERENCE_TIME streamTime, LONGLONG* position) = 0;
};

}  // namespace va::host
