# 32-bit Windows (x86) with the mingw-w64 -posix compilers.
set(VA_MINGW_PROCESSOR i686)
# SSE2 for the vectorised loops and float arithmetic as on x64 (no x87 excess
# precision). The 32-bit Windows ABI promises only 4-byte stack alignment, and
# hosts built by other compilers call our COM methods, callbacks and threads
# with such stacks: every function that keeps SSE values on the stack aligns
# its own frame (Debian's compiler does so by default; said here so that it
# holds with any).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
