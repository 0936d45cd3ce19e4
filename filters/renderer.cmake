# The renderer's engine as a static library: everything in filters/ that is
# neither the module shell nor the text library, so tests and the module link
# the same code.
file(GLOB va_renderer_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM va_renderer_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/registration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/errorNames.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/formatText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PageText.cpp)
add_library(va_renderer STATIC ${va_renderer_sources})
target_include_directories(va_renderer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(va_renderer PUBLIC va_text va_dshow_base va_platform zarn)
set_target_properties(va_renderer PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The texts of results, media types and the page's connection, for the log,
# the property page and programs such as vaplay that show them without the
# engine.
add_library(va_text STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/errorNames.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/formatText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PageText.cpp)
target_include_directories(va_text PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(va_text PUBLIC va_dshow_base va_platform)
set_target_properties(va_text PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
