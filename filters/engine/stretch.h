// The rate change bridge's helpers that need no renderer: the sample type of
// a wave format and the folder of the renderer's module.
#pragma once

#include <string>

#include "platform.h"

#include "AudioSamples.h"

// The interleaved sample type of a wave format block of `length` bytes;
// STUninitialized for every format the stretcher does not take, for a block
// too short for its tag, and for a block alignment other than the channels'
// samples side by side (such audio is never stretched).
SampleType sampleTypeOf(const BYTE* format, ULONG length);

// The folder of the loaded renderer module, up to and including its last
// separator; false when the module is not loaded under its own file name or
// its path does not fit in 1024 bytes.
bool getModuleDir(std::string& folder);
