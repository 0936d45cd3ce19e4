set(VA_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread")
if(VA_SANITIZE STREQUAL "address")
  # gcc's "undefined" leaves out float-cast-overflow: a NaN or an out-of-range
  # float converted to an integer would pass unseen.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VA_SANITIZE must be empty, address or thread")
endif()
