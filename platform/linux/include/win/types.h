// Basic Windows types with the platform's sizes (LONG and DWORD are 32-bit
// even though long is 64-bit here).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using CHAR = char;
using WCHAR = wchar_t;
using OLECHAR = WCHAR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using REFERENCE_TIME = LONGLONG;
using LCID = DWORD;
using DISPID = LONG;
using VARTYPE = USHORT;

using HANDLE = void*;
// Left incomplete on purpose: HINSTANCE and HWND become distinct pointer types, so passing one for
// the other does not compile, though either still converts to the void* HANDLE.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
using FARPROC = void (*)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
// With PURE this makes an interface slot: STDMETHOD(Stop)() PURE expands to virtual HRESULT Stop()
// = 0. STDMETHOD_ does the same for methods that return another type, such as LONG.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
// C linkage keeps the exported name unmangled, so GetProcAddress can find it by its plain name; it
// also rules out overloads.
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
// Keeps a symbol visible to the dynamic loader even when the build hides symbols by default.
#define DECLSPEC_EXPORT __attribute__((visibility("default")))

#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

// The cast drops everything above bit 15, so for 0x12345678 LOWORD gives 0x5678 and HIWORD 0x1234.
// Bits 32 and up of a 64-bit argument are in neither.
inline constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xffff); }
inline constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xffff); }
