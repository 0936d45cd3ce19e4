// The variants of the own FFT's passes, made from one body
// (FftOwnKernels.inc) as the element loops are (see VectorOps_plain.cpp).
#include <type_traits>
#include <utility>

#include "FftOwn.h"
#include "SimdTypes.h"

namespace valoipp::plain {
#include "IsaPlain.inc"
#include "FftOwnKernels.inc"
}  // namespace valoipp::plain
