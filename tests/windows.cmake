# The unit tests of the Windows build, cross-built with the program's units
# and run under Wine through the build's emulator (scripts/wine-run). A test
# file `foo_win.cpp` holds the cases of the Windows sibling of unit `foo`;
# every other test file is shared with the Linux build. GoogleTest is built
# from its Debian sources by the same compilers. The end-to-end tests drive
# the Linux program under X and are not part of this build.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
# Not built for Windows: the POSIX save's cases (its calls made to fail
# through save_ops, forks, resource limits, modes, owners, ACLs and extended
# attributes; test_safewrite_win.cpp has the Windows save's), and the
# command line's, which runs the command in a forked child on pipes.
list(REMOVE_ITEM TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_safewrite.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_pngcmd.cpp)
add_executable(kaldix_tests EXCLUDE_FROM_ALL ${TEST_SOURCES}
  ${CMAKE_CURRENT_SOURCE_DIR}/kaldix_tests.rc)
target_include_directories(kaldix_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools
  ${CMAKE_SOURCE_DIR}/packaging/windows)
target_link_libraries(kaldix_tests PRIVATE kaldix_units gtest_main)
# The C++ library's streams before the POSIX names of src/win/posix.h, whose
# open() would rename their member.
target_compile_options(kaldix_tests PRIVATE "SHELL:-include fstream")
# The helpers of the cases skipped on Windows stand unused there.
target_compile_options(kaldix_tests PRIVATE -Wno-unused-function)
target_compile_definitions(kaldix_tests PRIVATE
  KALDIX_DATAFILE="${KALDIX_HOST_BUILD}/kaldix.dat"
  KALDIX_BUILD_DIR="${KALDIX_HOST_BUILD}"
  KALDIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Each test in a Wine process of its own, found by listing the program's
# tests once through the emulator when CTest starts.
gtest_discover_tests(kaldix_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 120)
