// The SSE2 variant of the own FFT's passes (see FftOwn_plain.cpp).
#include <type_traits>
#include <utility>

#include "FftOwn.h"
#include "SimdTypes.h"

#pragma GCC push_options
#pragma GCC target("sse2")
namespace valoipp::sse2 {
#include "IsaSse2.inc"
#include "FftOwnKernels.inc"
}  // namespace valoipp::sse2
#pragma GCC pop_options
