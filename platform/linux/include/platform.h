// The one header core code includes on Linux: the Windows, COM, DirectShow
// and DirectSound names the renderer is written against, declared by us with
// the platform's values and layouts, plus the services both targets share.
#pragma once

#include "win/types.h"
#include "win/errors.h"
#include "win/guid.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/mmreg.h"
#include "win/dshow.h"
#include "win/dsound.h"
#include "va_platform.h"

// The module entry points (DllGetClassObject and the others): the renderer
// module is built with hidden visibility and an export map, and these are
// the only names it exports.
#define VA_MODULE_ENTRY DECLSPEC_EXPORT
