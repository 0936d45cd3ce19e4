// The parameter file's reader on any text: names, values, comments and the
// messages it gives, against a registry of its own.
#include <cstdint>
#include <sstream>
#include <string>

#include "Parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParameterMap map;
  std::size_t messages = 0;
  const MessageSink sink = [&](const std::string& text) {
    if (text.empty()) __builtin_trap();
    ++messages;
  };
  Parameter<std::string> wave("wave", "", map, sink);
  Parameter<std::string> logFile("logFile", "", map, sink);
  Parameter<int> number("number", 7, map, sink);
  Parameter<double> factor("factor", 1.0, map, sink);

  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  loadParameterFile(in, map, sink);
  // Each entry takes at least its "=": the reader cannot say more than that.
  if (messages > size + 1) __builtin_trap();
  // A value is one token without blanks.
  for (const std::string* value : {&wave._value, &logFile._value})
    if (value->find_first_of(" \t\n\r\v\f") != std::string::npos) __builtin_trap();
  return 0;
}
