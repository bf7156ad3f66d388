# The resource datafile and the demo game directory, made at build time.
#
# tools/make_resources draws the pictures and palettes into data/ (run it with
# `make resources` after changing it); the build grabs them into kaldix.dat
# with the library's `dat` utility. tools/make_gry writes the demo style and
# city files.

file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
foreach(tool_source ${TOOL_SOURCES})
  get_filename_component(tool ${tool_source} NAME_WE)
  add_executable(${tool} ${tool_source})
  target_include_directories(${tool} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  target_link_libraries(${tool} PRIVATE PkgConfig::ALLEGRO)
endforeach()
