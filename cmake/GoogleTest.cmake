# GoogleTest from the Debian source package, built for whichever target this
# tree is for, so the Windows tests link a mingw-w64 build of it.
set(VA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Every test program and its sources, one line each, for `./va test --quick
# -R REGEX`, which builds only the programs whose cases match.
set(VA_TEST_PROGRAMS_FILE ${CMAKE_BINARY_DIR}/va_test_programs.txt)
file(WRITE ${VA_TEST_PROGRAMS_FILE} "")

# va_add_test(NAME SOURCES... [LIBS ...] [TIMING [UNTIMED_WHEN_SANITIZED FILTER]])
# builds one test program and registers its cases with CTest (run under Wine
# for the Windows build).
# TIMING marks programs that measure time (start precision, clock following,
# cursor rates): their cases carry the label `timing` (left out by
# `./va test --quick`) and run alone, so a parallel run's load does not
# become part of what they measure.
# UNTIMED_WHEN_SANITIZED names, as a GoogleTest filter, the cases of such a
# program that skip their timing checks under a sanitizer: in the sanitizer
# presets they run beside the others, as there is nothing for load to upset.
function(va_add_test name)
  cmake_parse_arguments(ARG "TIMING" "UNTIMED_WHEN_SANITIZED" "SOURCES;LIBS" ${ARGN})
  set(labels ${VA_TARGET})
  set(serial "")
  if(ARG_TIMING)
    list(APPEND labels timing)
    set(serial RUN_SERIAL TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  list(TRANSFORM ARG_UNPARSED_ARGUMENTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  list(JOIN sources " " sources)
  file(APPEND ${VA_TEST_PROGRAMS_FILE} "${name} ${sources}\n")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Under Wine each process start costs a second or so: one CTest entry per
    # program keeps the run short; GoogleTest's own output names each case.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=0)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "${labels}" ${serial})
    return()
  endif()
  # CTest names are the cases' own names: a parameter's value, which may print
  # as its raw bytes (pointers included), never becomes part of one.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES)
  if(ARG_TIMING AND ARG_UNTIMED_WHEN_SANITIZED AND NOT VA_SANITIZE STREQUAL "")
    gtest_discover_tests(${name} ${discovery} TEST_LIST ${name}_TESTS TEST_FILTER "-${ARG_UNTIMED_WHEN_SANITIZED}"
                         PROPERTIES TIMEOUT 300 ${serial})
    gtest_discover_tests(${name} ${discovery} TEST_LIST ${name}_UNTIMED_TESTS TEST_FILTER "${ARG_UNTIMED_WHEN_SANITIZED}"
                         PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} ${discovery} TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 300 ${serial})
  endif()
  # Discovery hands its properties on as one flat list, where a list value
  # such as two labels falls apart: the cases it found get their labels from
  # a script of our own that CTest reads after the discovery's.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
       "foreach(list ${name}_TESTS ${name}_UNTIMED_TESTS)\n"
       "  if(\${list})\n"
       "    set_tests_properties(\${\${list}} PROPERTIES LABELS \"${labels}\")\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
