// HRESULT values and macros with the platform's values.
#pragma once

#include "types.h"

// Packs success or failure into one signed 32-bit value whose sign bit alone decides, so S_FALSE
// passes SUCCEEDED and a comparison with S_OK is the stricter test. The ERROR_ numbers are plain
// non-negative codes, which SUCCEEDED would take for success until HRESULT_FROM_WIN32 converts
// them.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | static_cast<DWORD>(code))
// Zero and values already negative as an HRESULT pass through, so converting twice changes
// nothing. A positive code keeps its low 16 bits and gains facility 7 and the sign bit: 87 (0x57)
// becomes 0x80070057, which equals E_INVALIDARG. The argument is expanded more than once, so it
// must have no side effects.
#define HRESULT_FROM_WIN32(x) \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                : static_cast<HRESULT>((static_cast<DWORD>(x) & 0xFFFF) | (7u << 16) | 0x80000000u))
#define HR(v) static_cast<HRESULT>(v)

#define S_OK HR(0x00000000)
#define S_FALSE HR(0x00000001)
#define E_NOTIMPL HR(0x80004001)
#define E_NOINTERFACE HR(0x80004002)
#define E_POINTER HR(0x80004003)
#define E_ABORT HR(0x80004004)
#define E_FAIL HR(0x80004005)
#define E_UNEXPECTED HR(0x8000FFFF)
#define E_ACCESSDENIED HR(0x80070005)
#define E_HANDLE HR(0x80070006)
#define E_OUTOFMEMORY HR(0x8007000E)
#define E_INVALIDARG HR(0x80070057)
#define CLASS_E_NOAGGREGATION HR(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE HR(0x80040111)
#define REGDB_E_CLASSNOTREG HR(0x80040154)
#define CO_E_NOTINITIALIZED HR(0x800401F0)
#define DISP_E_UNKNOWNNAME HR(0x80020006)

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// DirectShow (VFW_E_*, VFW_S_*) and DirectSound (DSERR_*) results live with
// their interfaces in dshow.h and dsound.h.
