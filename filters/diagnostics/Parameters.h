// Self-registering configuration parameters and the parameter file that sets
// them, read once per process before the first renderer is built.
//
// Thread contract: parameters register while the module loads (one thread);
// the file is read once under loadParameterFileOnce; afterwards everything
// here is only read, so nothing needs a lock.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <string>
#include <utility>

// Where configuration errors are shown. The module's own sink is
// showConfigurationMessage; tests pass their own to observe the messages.
using MessageSink = std::function<void(const std::string& text)>;

// A modal box with a single OK button captioned "Internal Error in the Valo
// Audio Renderer" (on Linux the platform writes it to the error output).
void showConfigurationMessage(const std::string& text);

class BaseParameter;

// Names are compared exactly: they are case-sensitive. The pointers do not own.
using ParameterMap = std::map<std::string, BaseParameter*>;

// The module's registry, created by the first registration.
ParameterMap& parameterMap();

class BaseParameter {
 public:
  virtual ~BaseParameter() = default;

  // Reads the value from a stream positioned just behind the entry's "=".
  virtual void readValue(std::istream& in) = 0;

  // Set once the file has had an entry for this parameter, whether or not its
  // value could be read.
  bool _isSet = false;

 protected:
  // Registers under `name` in the module's registry.
  explicit BaseParameter(const std::string& name);
  BaseParameter(const std::string& name, ParameterMap& map, const MessageSink& sink);
  BaseParameter(const BaseParameter&) = delete;
  BaseParameter& operator=(const BaseParameter&) = delete;
};

template <class T>
class Parameter : public BaseParameter {
 public:
  Parameter(const std::string& name, T defaultValue) : BaseParameter(name), _value(std::move(defaultValue)) {}
  Parameter(const std::string& name, T defaultValue, ParameterMap& map, const MessageSink& sink)
      : BaseParameter(name, map, sink), _value(std::move(defaultValue)) {}

  // One token by the stream's formatted extraction; a failed extraction keeps
  // the current value.
  void readValue(std::istream& in) override {
    T value{};
    if (in >> value) _value = std::move(value);
    _isSet = true;
  }

  T _value;
};

// The module's two parameters; empty means off.
namespace parameters {
extern Parameter<std::string> wave;     // path of the wave dump file
extern Parameter<std::string> logFile;  // path of the diagnostic log
}  // namespace parameters

// Assigns the entries of a parameter file to the parameters of `map`, telling
// `sink` about each error. A stream of the file's text, or its path: a file
// that cannot be opened sets nothing and says nothing.
void loadParameterFile(std::istream& in, const ParameterMap& map, const MessageSink& sink);
void loadParameterFile(const std::string& path, const ParameterMap& map, const MessageSink& sink);

// Reads the platform's parameter file into the module's parameters, at most
// once per process however many threads call it at once. Returns true for the
// call that read it.
bool loadParameterFileOnce();
