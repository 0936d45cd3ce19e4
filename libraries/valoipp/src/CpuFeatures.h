// Which code the module runs: the best variant for the enabled processor
// features, plain C always among them. Chosen at load from what the
// processor has, changed only by ippSetCpuFeatures.
#pragma once

namespace valoipp {

enum class Isa { Plain, Sse2, Avx2 };

// Any thread; a change by ippSetCpuFeatures applies to the calls after it.
Isa activeIsa();

}  // namespace valoipp
