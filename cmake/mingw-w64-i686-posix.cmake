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
# The stretcher's libraries clear and copy their work arrays every frame.
# The 32-bit C runtime may fill and copy four bytes at a time (Wine's does),
# so in those libraries the compiler writes memset and memcpy out as SSE2
# loops of its own: the 32-bit stretch runs 2-5 % faster so.
set(VA_X86_INLINE_STRING_OPTIONS -minline-all-stringops -mstringop-strategy=vector_loop)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
