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

#include "va_platform.h"
