// The signal-processing modules of the process: each loaded once per path
// and, once found complete, kept loaded until the process ends.
//
// Why kept: the module built for 32-bit Windows links its runtime
// statically, and every unload of it leaves one TLS slot of the process
// taken. A renderer builds a stretcher at every run, rate change and format
// change; unloading the module with each one would use up the slots after
// about a thousand stretchers, and the process would abort. Keeping it also
// spares a load per stretcher.
//
// Thread contract: any thread; one mutex guards the table.
#pragma once

#include <functional>

#include "platform.h"

// The module at `path`, with `resolve` run on it while the table is locked.
// A module that resolves (returns true) is kept for the rest of the process;
// one that does not is released again at once, unless it was kept already.
// Null when nothing loads from `path` or `resolve` fails.
HMODULE OpenKeptModule(const char* path, const std::function<bool(HMODULE)>& resolve);
