// The AVX2 variant of the element loops (see VectorOps_plain.cpp).
#include "SimdTypes.h"
#include "VectorKernels.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace valoipp::avx2 {
#include "IsaAvx2.inc"
#include "VectorKernels.inc"
}  // namespace valoipp::avx2
#pragma GCC pop_options
