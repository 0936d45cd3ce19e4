#include "va_module_paths.h"

namespace va::platform {

const char* rendererModuleName() { return "VaAudioRender.ax"; }

const char* signalModuleName() { return "ValoIPP.dll"; }

const char* libraryFolderBesideModule() { return "..\\Lib\\"; }

// The loader reports backslashes; a path given with forward slashes keeps
// them on some systems, and both end a folder.
const char* pathSeparators() { return "\\/"; }

}  // namespace va::platform
