// The graphs that currently hold a renderer of this module: at most one
// renderer per graph. Shared by every instance in the process, so it has a
// lock of its own; the renderers' locks only serialise one instance.
#pragma once

#include "platform.h"

namespace joinedGraphs {

// S_OK; E_FAIL, changing nothing, when the graph already holds a renderer;
// E_OUTOFMEMORY.
HRESULT insert(IFilterGraph* graph);
// Nothing happens for a graph that is not in the set.
void remove(IFilterGraph* graph);

}  // namespace joinedGraphs
