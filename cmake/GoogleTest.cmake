# GoogleTest from the Debian source package, built for whichever target this
# tree is for, so the Windows tests link a mingw-w64 build of it.
set(VA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# va_add_test(NAME SOURCES... [LIBS ...] [TIMING]) builds one test program
# and registers its cases with CTest (run under Wine for the Windows build).
# TIMING marks programs that measure time (start precision, clock following,
# cursor rates): their cases run alone, so a parallel run's load does not
# become part of what they measure.
function(va_add_test name)
  cmake_parse_arguments(ARG "TIMING" "" "SOURCES;LIBS" ${ARGN})
  set(serial "")
  if(ARG_TIMING)
    set(serial RUN_SERIAL TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Under Wine each process start costs a second or so: one CTest entry per
    # program keeps the run short; GoogleTest's own output names each case.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=0)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS ${VA_TARGET} ${serial})
  else()
    # CTest names are the cases' own names: a parameter's value, which may
    # print as its raw bytes (pointers included), never becomes part of one.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 300 LABELS ${VA_TARGET} ${serial})
  endif()
endfunction()
