# GoogleTest is built from Debian's source package in both configurations,
# so the native and the Windows tests use the same framework.
set(ORVIK_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${ORVIK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# orvik_add_test(NAME src... LIBS lib...): one test program, its cases
# discovered when ctest runs (never at build time, so the build never starts
# Wine). Windows programs run under the emulator set by the toolchain file.
function(orvik_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock orvik_warnings)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(_labels ${T_LABELS})
  if(WIN32)
    list(APPEND _labels wine)
  else()
    list(APPEND _labels native)
  endif()
  # Under Wine a test runs in the bin folder, the working directory the
  # program has when installed: LOGO.png and image/ lie there, so panels
  # paint with the pictures they load by relative path.
  set(_workdir ${CMAKE_CURRENT_BINARY_DIR})
  if(WIN32)
    set(_workdir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    add_dependencies(${name} orvik_pictures)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${_workdir}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${_labels}")
endfunction()
