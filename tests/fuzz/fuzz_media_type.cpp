// Media-type acceptance: QueryAccept and a connection with whatever format an
// upstream offers, the log's dump of it, the property page's text for it and
// the stretcher's reading of it.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzMediaType.h"
#include "FuzzRenderer.h"
#include "PropPage.h"
#include "DiagnosticLog.h"
#include "RateBridge.h"

namespace {

std::unique_ptr<va::fuzz::FuzzRenderer> renderer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  va::fuzz::prepareRendererProcess(false);
  // One renderer for the run: acceptance keeps no state, and a connection is
  // taken down again within each input.
  renderer = std::make_unique<va::fuzz::FuzzRenderer>();
  std::atexit([] { renderer.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const va::fuzz::FuzzMediaType type = va::fuzz::consumeMediaType(in);
  const AM_MEDIA_TYPE& mt = *type.get();

  std::ostringstream dump;
  dumpFormat(dump, mt);
  (void)formatPageText(mt);
  (void)sampleTypeOf(mt.pbFormat, mt.cbFormat);

  const HRESULT accepted = renderer->pin->QueryAccept(&mt);
  if (FAILED(accepted)) return 0;
  // What is accepted connects, and the page shows the connection.
  if (HRESULT hr = renderer->upstream.connectTo(renderer->pin.get(), &mt); FAILED(hr)) {
    std::fprintf(stderr, "fuzz: QueryAccept took the type, ReceiveConnection refused it (0x%08X)\n",
                 static_cast<unsigned>(hr));
    __builtin_trap();
  }
  std::string text;
  if (connectionPageText(renderer->pin.get(), text) != S_OK || text.empty()) __builtin_trap();
  // The sound buffer is made for it when the filter leaves Stopped.
  if (in.ConsumeBool()) {
    renderer->filter->Pause();
    renderer->filter->Stop();
  }
  renderer->upstream.disconnect();
  return 0;
}
