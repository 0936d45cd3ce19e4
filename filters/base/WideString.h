#pragma once

#include "platform.h"

// *result := a CoTaskMemAlloc'ed copy of text, for the caller to free with
// CoTaskMemFree. E_POINTER for a null argument, E_OUTOFMEMORY; on failure
// *result is null.
HRESULT AMGetWideString(LPCWSTR text, LPWSTR* result);
