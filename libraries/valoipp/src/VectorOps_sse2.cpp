// The SSE2 variant of the element loops (see VectorOps_plain.cpp).
#include "SimdTypes.h"
#include "VectorKernels.h"

#pragma GCC push_options
#pragma GCC target("sse2")
namespace valoipp::sse2 {
#include "IsaSse2.inc"
#include "VectorKernels.inc"
}  // namespace valoipp::sse2
#pragma GCC pop_options
