// The graph control interfaces a renderer offers through IDispatch.
#pragma once

#include "automation.h"

DEFINE_GUID(IID_IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// Volume in hundredths of a decibel (-10000 to 0), balance from -10000 (left
// only) to 10000 (right only).
struct IBasicAudio : public IDispatch {
  STDMETHOD(put_Volume)(LONG lVolume) PURE;
  STDMETHOD(get_Volume)(LONG* plVolume) PURE;
  STDMETHOD(put_Balance)(LONG lBalance) PURE;
  STDMETHOD(get_Balance)(LONG* plBalance) PURE;
};
