#include "Parameters.h"

#include <climits>
#include <fstream>
#include <mutex>

#include "platform.h"

void showConfigurationMessage(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), "Internal Error in the Valo Audio Renderer", MB_OK);
}

ParameterMap& parameterMap() {
  // Created on first use, so parameters constructed during static
  // initialisation in any order find it; it outlives them all.
  static ParameterMap map;
  return map;
}

namespace {

void registerParameter(const std::string& name, BaseParameter* parameter, ParameterMap& map,
                       const MessageSink& sink) {
  if (map.count(name) != 0) sink("Parameter " + name + " occured doubly");
  map[name] = parameter;
}

}  // namespace

BaseParameter::BaseParameter(const std::string& name) {
  registerParameter(name, this, parameterMap(), showConfigurationMessage);
}

BaseParameter::BaseParameter(const std::string& name, ParameterMap& map, const MessageSink& sink) {
  registerParameter(name, this, map, sink);
}

// Registered in this order when the module loads.
namespace parameters {
Parameter<std::string> wave("wave", "");
Parameter<std::string> logFile("logFile", "");
}  // namespace parameters

void loadParameterFile(std::istream& in, const ParameterMap& map, const MessageSink& sink) {
  for (;;) {
    in >> std::ws;
    if (!in || in.peek() == std::char_traits<char>::eof()) return;
    if (in.peek() == '#') {
      in.ignore(INT_MAX, '\n');
      continue;
    }
    // The name runs up to the "=" untrimmed: a blank before it is part of it.
    std::string name;
    std::getline(in, name, '=');
    if (in.fail()) sink("error parsing Parameter file");

    const auto found = map.find(name);
    if (found == map.end()) {
      sink("no Parameter named '" + name + "'");
      return;
    }
    found->second->readValue(in);
    if (in.fail()) sink("error3 parsing parameter value for '" + name + "'");
  }
}

void loadParameterFile(const std::string& path, const ParameterMap& map, const MessageSink& sink) {
  std::ifstream in(path);
  if (!in.is_open()) return;
  loadParameterFile(in, map, sink);
}

bool loadParameterFileOnce() {
  static std::once_flag once;
  bool readHere = false;
  std::call_once(once, [&] {
    loadParameterFile(va::platform::parameterFilePath(), parameterMap(), showConfigurationMessage);
    readHere = true;
  });
  return readHere;
}
