/*
 * Duplicates a wide string into memory that a COM caller can free.
 */
#include "WideString.h"

#include <cstring>
#include <cwchar>

HRESULT AMGetWideString(LPCWSTR text, LPWSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!text) return E_POINTER;
  // The terminator counts too: "abc" needs 4 characters, not 3.
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text, bytes);
  *result = copy;
  return S_OK;
}
