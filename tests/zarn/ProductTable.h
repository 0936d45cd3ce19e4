// The product module's function table, resolved once per test program, for
// the tests that drive one stage of the stretcher on its own.
#pragma once

#include <gtest/gtest.h>

#include "IppFunctions.h"
#include "KeptModules.h"
#include "ModuleLocation.h"

namespace zarn_test {

inline const TIppFunctions& productTable() {
  static TIppFunctions table;
  static const HMODULE module =
      OpenKeptModule(modulePath("ValoIPP").c_str(), [](HMODULE m) { return table.Resolve(m); });
  EXPECT_NE(module, nullptr);
  return table;
}

}  // namespace zarn_test
