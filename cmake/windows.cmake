# The Windows program, cross-built with cmake/mingw-w64.cmake (`make windows`):
# build-win/kaldix.exe, linked statically against the libraries of
# scripts/build-windows-deps and the compiler's runtime, so that it needs
# only the DLLs of Windows itself. The datafile and the demo game directory
# are the host build's (KALDIX_HOST_BUILD), made by its tools, which run on
# the host rather than under Wine.

# The counterpart of cmake/hardening.cmake: stack protection and fortified
# C library calls, and an image that Windows loads at a random address
# (64-bit ASLR) with its data not executable.
add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
add_link_options(-static -fstack-protector-strong
  -Wl,--dynamicbase,--nxcompat,--high-entropy-va)

find_library(ALLEGRO_LIBRARY NAMES liballeg.a REQUIRED)
find_library(PNG_LIBRARY NAMES libpng16.a REQUIRED)
# The static zlib, not the import library of its DLL beside it.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_path(ALLEGRO_INCLUDE_DIR allegro.h REQUIRED)
add_library(kaldix_libraries INTERFACE)
target_include_directories(kaldix_libraries INTERFACE ${ALLEGRO_INCLUDE_DIR})
# The program is a console program with its own main: the library finds its
# instance itself (GetModuleHandle) and needs no WinMain of its own.
target_compile_definitions(kaldix_libraries INTERFACE ALLEGRO_STATICLINK ALLEGRO_NO_MAGIC_MAIN)
target_link_libraries(kaldix_libraries INTERFACE
  ${ALLEGRO_LIBRARY} ${PNG_LIBRARY} ${ZLIB_LIBRARY}
  gdi32 comdlg32 ole32 dinput ddraw dxguid winmm dsound shlwapi)

# The units of the platform that speak POSIX and X have siblings *_win.cpp
# with the same functions in Windows' terms; every other unit is shared.
file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM UNIT_SOURCES ${CMAKE_SOURCE_DIR}/src/main.cpp)
foreach(source ${UNIT_SOURCES})
  string(REGEX REPLACE "\\.cpp$" "_win.cpp" sibling ${source})
  if(EXISTS ${sibling})
    list(REMOVE_ITEM UNIT_SOURCES ${source})
  endif()
endforeach()
add_library(kaldix_units STATIC ${UNIT_SOURCES})
# The POSIX names of the shared units in Windows' terms (src/win/posix.h).
target_include_directories(kaldix_units PUBLIC ${CMAKE_SOURCE_DIR}/src/win)
target_compile_options(kaldix_units PUBLIC -include ${CMAKE_SOURCE_DIR}/src/win/posix.h)
# 64-bit file offsets; Windows 10's console and file calls.
target_compile_definitions(kaldix_units PUBLIC _FILE_OFFSET_BITS=64 _WIN32_WINNT=0x0A00)
target_include_directories(kaldix_units PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kaldix_units PUBLIC kaldix_libraries)

if(NOT KALDIX_HOST_BUILD)
  set(KALDIX_HOST_BUILD ${CMAKE_SOURCE_DIR}/build)
endif()

# The program's icon, the window's too (the library's window class takes the
# resource "allegro_icon"): the host build's icons in one .ico file.
find_program(IMAGEMAGICK_CONVERT convert-im6.q16 REQUIRED)
set(KALDIX_ICO ${CMAKE_BINARY_DIR}/kaldix.ico)
set(host_icons)
foreach(size 16 32 48 64)
  list(APPEND host_icons ${KALDIX_HOST_BUILD}/icons/kaldix-${size}.png)
endforeach()
add_custom_command(OUTPUT ${KALDIX_ICO}
  COMMAND ${IMAGEMAGICK_CONVERT} ${host_icons} ${KALDIX_ICO}
  DEPENDS ${host_icons}
  COMMENT "Making the program's icon kaldix.ico"
  VERBATIM)
enable_language(RC)
set(KALDIX_RC ${CMAKE_SOURCE_DIR}/packaging/windows/kaldix.rc)
set_source_files_properties(${KALDIX_RC} PROPERTIES OBJECT_DEPENDS ${KALDIX_ICO})
add_executable(kaldix src/main.cpp ${KALDIX_RC})
target_include_directories(kaldix PRIVATE ${CMAKE_BINARY_DIR})
target_link_libraries(kaldix PRIVATE kaldix_units)

# What the program finds beside itself: the datafile, and for trying it out
# the demo game directory, copied whenever the host build makes them anew.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kaldix.dat
  COMMAND ${CMAKE_COMMAND} -E copy ${KALDIX_HOST_BUILD}/kaldix.dat ${CMAKE_BINARY_DIR}/kaldix.dat
  DEPENDS ${KALDIX_HOST_BUILD}/kaldix.dat
  VERBATIM)
set(demo_files)
set(host_demo_files)
foreach(name style001.gry style002.gry style003.gry nyc.cmp sanb.cmp miami.cmp)
  list(APPEND demo_files ${CMAKE_BINARY_DIR}/demo/GTADATA/${name})
  list(APPEND host_demo_files ${KALDIX_HOST_BUILD}/demo/GTADATA/${name})
endforeach()
add_custom_command(OUTPUT ${demo_files}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${KALDIX_HOST_BUILD}/demo ${CMAKE_BINARY_DIR}/demo
  DEPENDS ${host_demo_files}
  VERBATIM)
add_custom_target(kaldix_run_files ALL DEPENDS ${CMAKE_BINARY_DIR}/kaldix.dat ${demo_files})

# The unit tests (`make unit-wine`), built only when asked for.
enable_testing()
add_subdirectory(tests)

# The library's floor for scripts/bench, as on Linux (bench/kaldix_floor.cpp):
# build-win/bench/kaldix_floor.exe, whose start-up under Wine is set beside
# the program's.
add_executable(kaldix_floor ${CMAKE_SOURCE_DIR}/bench/kaldix_floor.cpp)
target_link_libraries(kaldix_floor PRIVATE kaldix_units)
set_target_properties(kaldix_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
