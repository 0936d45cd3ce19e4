// The variants of the element loops. Each variant's file includes the one
// body (VectorKernels.inc) into a namespace of its own, under the compiler
// target of its instruction set: the same source becomes plain, SSE2 and
// AVX2 code, and no inline function of one variant can stand in for
// another's. Headers come before the target is set, so nothing outside the
// namespace is compiled for it.
#include "SimdTypes.h"
#include "VectorKernels.h"

namespace valoipp::plain {
#include "IsaPlain.inc"
#include "VectorKernels.inc"
}  // namespace valoipp::plain
