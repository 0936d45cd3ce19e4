// The AVX2 variant of the own FFT's passes (see FftOwn_plain.cpp).
#include <type_traits>
#include <utility>

#include "FftOwn.h"
#include "SimdTypes.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace valoipp::avx2 {
#include "IsaAvx2.inc"
#include "FftOwnKernels.inc"
}  // namespace valoipp::avx2
#pragma GCC pop_options
