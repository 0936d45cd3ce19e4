#include "FuzzRenderer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProgramPaths.h"
#include "VaAudioRender.h"
#include "va_sound_device.h"

namespace va::fuzz {

void prepareRendererProcess(bool stretching) {
  va::platform::SoundDeviceChoice choice;
  choice.device = "virtual";
  choice.virtualOptions.keepRecording = false;
  if (!va::platform::selectSoundDevice(choice)) {
    std::fprintf(stderr, "fuzz: the virtual sound device is not available\n");
    std::abort();
  }
  if (!stretching) return;
  const std::string module = va::test::builtRendererModulePath();
  if (!LoadLibraryA(module.c_str())) {
    std::fprintf(stderr, "fuzz: cannot load %s, which the stretcher needs to find its module\n", module.c_str());
    std::abort();
  }
  keepSignalModuleLoaded();
}

void keepSignalModuleLoaded() {
  // libFuzzer keeps the coverage counters of every instrumented module it
  // has seen; one that is unloaded again (each stretcher loads and frees it)
  // would leave them pointing at nothing. One load of our own keeps it.
  const std::string module = va::test::programDirectory() + "/../lib/libValoIPP.so";
  if (!LoadLibraryA(module.c_str())) {
    std::fprintf(stderr, "fuzz: cannot load %s\n", module.c_str());
    std::abort();
  }
}

FuzzRenderer::FuzzRenderer() {
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
  if (!object || FAILED(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())) ||
      FAILED(filter.queryInterface(IID_IPin, pin)) || FAILED(filter->JoinFilterGraph(&graph, L"renderer"))) {
    std::fprintf(stderr, "fuzz: the renderer cannot be made (0x%08X)\n", static_cast<unsigned>(result));
    std::abort();
  }
}

FuzzRenderer::~FuzzRenderer() {
  filter->Stop();
  upstream.disconnect();
  filter->JoinFilterGraph(nullptr, nullptr);
  pin.reset();
  // Every reference the renderer handed out has come back.
  if (filter.detach()->Release() != 0) {
    std::fprintf(stderr, "fuzz: the renderer leaked a reference\n");
    std::abort();
  }
}

}  // namespace va::fuzz
