# The resource datafile and the demo game directory, made at build time.
#
# tools/make_resources draws the pictures and palettes into data/ (run it with
# `make resources` after changing it); the build grabs them into kaldix.dat
# with the library's `dat` utility. tools/make_gry writes the demo style and
# city files.

file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
list(REMOVE_ITEM TOOL_SOURCES ${CMAKE_SOURCE_DIR}/tools/gry_art.cpp)
foreach(tool_source ${TOOL_SOURCES})
  get_filename_component(tool ${tool_source} NAME_WE)
  add_executable(${tool} ${tool_source})
  target_include_directories(${tool} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(${tool} PRIVATE PkgConfig::ALLEGRO)
endforeach()
# tools/make_gry draws the demo files in tools/gry_art.cpp.
target_sources(make_gry PRIVATE ${CMAKE_SOURCE_DIR}/tools/gry_art.cpp)
# tools/make_icon writes the desktop icons as PNG files.
target_link_libraries(make_icon PRIVATE PkgConfig::PNG)

# kaldix.dat: objects 0..6 in the order the program addresses them. `dat`
# takes one object type per call, so each source is added by its own call;
# -n0 keeps the order of adding (the numbered names sort the same way) and
# -s1 drops the grabber's own bookkeeping object. The file is made under a
# temporary name so that a failed step never leaves a partial datafile.
find_program(DAT_UTILITY dat REQUIRED)
set(KALDIX_DAT ${CMAKE_BINARY_DIR}/kaldix.dat)
set(RESOURCE_SOURCES
  BMP 0_pointer.pcx
  FONT 1_heading_font.pcx
  PAL 2_interface_palette.pcx
  BMP 3_title.pcx
  PAL 4_title_palette.pcx
  BMP 5_colour_chart.pcx
  BMP 6_message_box.pcx)
set(dat_commands COMMAND ${CMAKE_COMMAND} -E rm -f ${KALDIX_DAT}.new)
set(dat_depends)
list(LENGTH RESOURCE_SOURCES n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET RESOURCE_SOURCES ${i} type)
  list(GET RESOURCE_SOURCES ${j} source)
  list(APPEND dat_commands COMMAND ${DAT_UTILITY} -n0 -s1 -c2 -bpp 8
    ${KALDIX_DAT}.new -t ${type} -a ${CMAKE_SOURCE_DIR}/data/${source})
  list(APPEND dat_depends ${CMAKE_SOURCE_DIR}/data/${source})
endforeach()
add_custom_command(OUTPUT ${KALDIX_DAT}
  ${dat_commands}
  COMMAND ${CMAKE_COMMAND} -E rename ${KALDIX_DAT}.new ${KALDIX_DAT}
  DEPENDS ${dat_depends}
  COMMENT "Grabbing the resource datafile kaldix.dat"
  VERBATIM)
add_custom_target(kaldix_dat ALL DEPENDS ${KALDIX_DAT})
# The tests load the datafile and compare it with what make_resources draws;
# the test target is made later in the configure run than this file.
cmake_language(DEFER CALL add_dependencies kaldix_tests kaldix_dat make_resources)
