set(VA_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan), thread, or fuzz (libFuzzer with ASan+UBSan, clang)")
if(VA_SANITIZE STREQUAL "address")
  # gcc's "undefined" leaves out float-cast-overflow: a NaN or an out-of-range
  # float converted to an integer would pass unseen.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VA_SANITIZE STREQUAL "fuzz")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VA_SANITIZE=fuzz needs clang (libFuzzer)")
  endif()
  # Everything carries libFuzzer's coverage hooks; only the fuzz targets link
  # its driver (-fsanitize=fuzzer, in tests/fuzz). Every finding stops the run,
  # a float-to-integer conversion out of range included.
  set(va_fuzz_sanitizers address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=fuzzer-no-link,${va_fuzz_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${va_fuzz_sanitizers})
elseif(NOT VA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VA_SANITIZE must be empty, address, thread or fuzz")
endif()
