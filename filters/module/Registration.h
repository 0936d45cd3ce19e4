// The filter's registration record, for the factory template table.
#pragma once

#include "ClassFactory.h"

extern const AMOVIESETUP_FILTER g_VaAudioRenderSetup;

// What DllRegisterServer (TRUE) and DllUnregisterServer (FALSE) do, over the
// module's template table: the class keys of every template, and the filter
// mapper record of every template with setup data.
HRESULT AMovieDllRegisterServer2(BOOL doRegister);
