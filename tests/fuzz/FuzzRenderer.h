// A renderer of the statically linked engine on the virtual sound device,
// joined to a test graph, for the fuzz targets. The device plays in real
// time and keeps no recording, so a long run does not grow.
#pragma once

#include "ComPtr.h"
#include "TestUpstream.h"
#include "platform.h"

namespace va::fuzz {

// Selects the virtual device; loads the built renderer module (whose code
// is not used) so that the engine finds the signal-processing module beside
// it and stretches. Aborts with a message when either is missing.
void prepareRendererProcess(bool stretching);

// Loads the built signal-processing module for good; aborts when it is
// missing.
void keepSignalModuleLoaded();

class FuzzRenderer {
 public:
  FuzzRenderer();
  ~FuzzRenderer();
  FuzzRenderer(const FuzzRenderer&) = delete;
  FuzzRenderer& operator=(const FuzzRenderer&) = delete;

  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  va::test::TestGraph graph;
  va::test::TestOutputPin upstream;
};

}  // namespace va::fuzz
