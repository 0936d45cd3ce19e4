// HRESULTs in hexadecimal in test failures.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

inline std::string hr(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}
