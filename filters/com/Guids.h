// The renderer's own class IDs and its render-when-paused interface. These
// are our GUIDs, the same on both targets.
#pragma once

#include "platform.h"

// {6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}
inline constexpr GUID CLSID_VaAudioRender = {
    0x6E1A2B47, 0x9C3D, 0x4F58, {0xA1, 0xB2, 0x7C, 0x4D, 0x9E, 0x0F, 0x3A, 0x65}};

// {3F8D5C21-7B4E-4A96-8D1C-52E7A9B0C4F3}
inline constexpr GUID CLSID_VaAudioRenderPropPage = {
    0x3F8D5C21, 0x7B4E, 0x4A96, {0x8D, 0x1C, 0x52, 0xE7, 0xA9, 0xB0, 0xC4, 0xF3}};

// {A4C7E913-2D58-4B0F-9E63-1F8B7D2C5A09}
inline constexpr GUID IID_IRenderWhenPaused = {
    0xA4C7E913, 0x2D58, 0x4B0F, {0x9E, 0x63, 0x1F, 0x8B, 0x7D, 0x2C, 0x5A, 0x09}};

// Lets the property page keep the renderer playing while the graph is paused.
// The switch can only change while the filter is stopped.
struct IRenderWhenPaused : public IUnknown {
  // Any non-zero value turns rendering while paused on; VFW_E_WRONG_STATE
  // unless the filter is stopped.
  STDMETHOD(put_RenderWhenPaused)(BOOL renderWhenPaused) PURE;
  // Stores 1 or 0.
  STDMETHOD(get_RenderWhenPaused)(BOOL* renderWhenPaused) PURE;
};
