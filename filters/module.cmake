# The COM module: the renderer engine behind the exported class-object entry
# points. VaAudioRender.ax next to the programs on Windows, libVaAudioRender.so
# in lib/ on Linux.
file(GLOB va_module_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module/*.cpp)
add_library(VaAudioRender MODULE ${va_module_sources})
target_link_libraries(VaAudioRender PRIVATE va_renderer)
# The entry points live in the base library; nothing in the module refers to
# them, so the linker is told to keep them. On x86 their stdcall symbols carry
# an underscore and their argument bytes; the .def exports the plain names
# that regsvr32 and COM look up, which the linker's stdcall fixup binds.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(va_entry_symbols _DllGetClassObject@12 _DllCanUnloadNow@0 _DllRegisterServer@0 _DllUnregisterServer@0)
  target_link_options(VaAudioRender PRIVATE LINKER:--enable-stdcall-fixup)
else()
  set(va_entry_symbols DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer)
endif()
list(TRANSFORM va_entry_symbols PREPEND "LINKER:--undefined=")
target_link_options(VaAudioRender PRIVATE ${va_entry_symbols})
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
  set_target_properties(VaAudioRender PROPERTIES OUTPUT_NAME VaAudioRender)
  target_link_options(VaAudioRender PRIVATE LINKER:--no-undefined)
endif()
