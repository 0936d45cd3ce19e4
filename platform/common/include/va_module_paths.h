// Where the renderer looks for the signal-processing module: the file names
// of both modules and the library folder beside the renderer's own folder,
// as each target names them. The search itself is the renderer's.
#pragma once

namespace va::platform {

// The renderer module's file name, as the loader reports loaded modules.
const char* rendererModuleName();
// The signal-processing module's file name.
const char* signalModuleName();
// The library folder relative to the renderer's folder, with a trailing
// separator: the folder beside it.
const char* libraryFolderBesideModule();
// The characters that end a folder in a module path.
const char* pathSeparators();

}  // namespace va::platform
