# The COM module: the renderer engine behind the exported class-object entry
# points. VaAudioRender.ax next to the programs on Windows, libVaAudioRender.so
# in lib/ on Linux. The shell's own sources (the entry points, the factory
# table, registration) are compiled here, so the engine library holds none of
# them.
add_library(VaAudioRender MODULE
  ${CMAKE_CURRENT_SOURCE_DIR}/module/templates.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/registration.cpp)
target_link_libraries(VaAudioRender PRIVATE va_module_entry va_renderer)
set_target_properties(VaAudioRender PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(WIN32)
  target_sources(VaAudioRender PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/module/VaAudioRender.def)
  # The page's dialog and title, the version record and the manifest.
  enable_language(RC)
  target_sources(VaAudioRender PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/module/VaAudioRender.rc)
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/module/VaAudioRender.rc APPEND PROPERTY
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module/PropPage.rc ${CMAKE_CURRENT_SOURCE_DIR}/module/VaAudioRender.manifest)
  target_include_directories(VaAudioRender PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/module)
  set_target_properties(VaAudioRender PROPERTIES PREFIX "" SUFFIX ".ax")
else()
  # The four entry points and nothing else: the platform layer is
  # libva_platform.so's, shared with the host.
  set(va_module_exports ${CMAKE_CURRENT_SOURCE_DIR}/module/VaAudioRender.map)
  set_target_properties(VaAudioRender PROPERTIES OUTPUT_NAME VaAudioRender LINK_DEPENDS ${va_module_exports})
  target_link_options(VaAudioRender PRIVATE LINKER:--version-script=${va_module_exports} LINKER:--no-undefined)
endif()
