// The vector types of the module's variants: GCC's and Clang's vector
// extension, which becomes SSE or AVX code by the target of the function
// that uses it, without intrinsics for the arithmetic.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace valoipp {

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));

}  // namespace valoipp
