# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers, for the
# program (`make windows`) and for the libraries it links, which
# scripts/build-windows-deps builds into KALDIX_WIN_DEPS (build-win/deps by
# default). The posix thread model compilers are the ones with std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALDIX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALDIX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDIX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDIX_MINGW}-windres)

if(NOT KALDIX_WIN_DEPS)
  get_filename_component(KALDIX_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-win/deps ABSOLUTE)
endif()
# The checks the configure run compiles read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KALDIX_WIN_DEPS)

# Libraries and headers come from the mingw-w64 sysroot and the prefix of our
# own builds only, never from the host; programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${KALDIX_MINGW} ${KALDIX_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs of the build run under Wine, in a Wine folder of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
