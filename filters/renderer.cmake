# The renderer's engine as a static library: everything in filters/ that is
# not the module shell, so tests and the module link the same code.
file(GLOB va_renderer_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
add_library(va_renderer STATIC ${va_renderer_sources})
target_include_directories(va_renderer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(va_renderer PUBLIC va_dshow_base va_platform zarn)
