// The one header core code includes on Windows: the SDK's own declarations
// plus the services both targets share.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
// dshow.h brings ddraw.h, which must come before ksmedia.h.
#include <dshow.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <dsound.h>

// The SDK names the S/PDIF AC-3 subtype only as a media subtype; the wave
// format subtype has the same value.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF = {
    0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

#include "va_platform.h"

// The module entry points: exported through the module's .def file.
#define VA_MODULE_ENTRY
