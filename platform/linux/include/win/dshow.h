// DirectShow declarations with the platform's names, values and layouts:
// interfaces and records (strmif.h), automation-based control (control.h),
// media and class identities (uuids.h), events (evcode.h), results
// (vfwmsgs.h).
#pragma once

#include "automation.h"
#include "com.h"
#include "control.h"
#include "evcode.h"
#include "ole.h"
#include "strmif.h"
#include "uuids.h"
#include "vfwmsgs.h"
#include "windef.h"
