// Helpers shared by the zarn tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "AudioSamples.h"

namespace zarn_test {

// Checks the library's failure message: "assertion failed (EXPR) in file
// PATH at line N", PATH ending in the source file that made the check.
inline testing::AssertionResult isCheckMessage(const std::string& message, const std::string& expression,
                                               const std::string& sourceFile) {
  const std::string prefix = "assertion failed (" + expression + ") in file ";
  if (message.rfind(prefix, 0) != 0) return testing::AssertionFailure() << "message: " << message;
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos || at < prefix.size()) return testing::AssertionFailure() << "message: " << message;
  const std::string path = message.substr(prefix.size(), at - prefix.size());
  const std::string line = message.substr(at + 9);
  if (path.size() < sourceFile.size() || path.compare(path.size() - sourceFile.size(), sourceFile.size(), sourceFile) != 0)
    return testing::AssertionFailure() << "path " << path << " does not end in " << sourceFile;
  if (line.empty()) return testing::AssertionFailure() << "no line number: " << message;
  for (char ch : line)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return testing::AssertionFailure() << "line: " << line;
  return testing::AssertionSuccess();
}

}  // namespace zarn_test

// Runs STATEMENT, which must throw zarn_exception for EXPRESSION checked in
// SOURCE; the exception must also be catchable as std::exception.
#define EXPECT_ZARN_CHECK_FAILS(statement, expression, source)                          \
  do {                                                                                    \
    bool thrown_ = false;                                                                 \
    try {                                                                                 \
      statement;                                                                          \
    } catch (const zarn_exception& e_) {                                                  \
      thrown_ = true;                                                                     \
      const std::exception& base_ = e_;                                                   \
      EXPECT_TRUE(zarn_test::isCheckMessage(base_.what(), expression, source));           \
    }                                                                                     \
    EXPECT_TRUE(thrown_) << #statement " did not throw zarn_exception";                   \
  } while (false)
