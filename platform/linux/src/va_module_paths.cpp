/*
 * Returns the Linux library file names, relative library folder and path separator as static
 * strings.
 */
#include "va_module_paths.h"

namespace va::platform {

const char* rendererModuleName() { return "libVaAudioRender.so"; }

const char* signalModuleName() { return "libValoIPP.so"; }

const char* libraryFolderBesideModule() { return "../Lib/"; }

const char* pathSeparators() { return "/"; }

}  // namespace va::platform
