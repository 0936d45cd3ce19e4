// A module for the module tests to load: one exported function.
extern "C"
#ifdef _WIN32
    __declspec(dllexport)
#else
    __attribute__((visibility("default")))
#endif
    int kernelTestModuleAnswer() {
  return 42;
}
