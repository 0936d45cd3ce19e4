#include "JoinedGraphs.h"

#include <mutex>
#include <new>
#include <set>

namespace joinedGraphs {
namespace {

// Keys are compared as addresses; the set never dereferences them.
struct Registry {
  std::mutex lock;
  std::set<IFilterGraph*> graphs;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

HRESULT insert(IFilterGraph* graph) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  try {
    return r.graphs.insert(graph).second ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void remove(IFilterGraph* graph) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.graphs.erase(graph);
}

}  // namespace joinedGraphs
