# The demo game directory <build>/demo, whose GTADATA holds three style files
# and the city files that name them, written by tools/make_gry. `make run`
# points its KALDIX.CFG at this directory.
set(KALDIX_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(KALDIX_DEMO_FILES)
foreach(name style001.gry style002.gry style003.gry nyc.cmp sanb.cmp miami.cmp)
  list(APPEND KALDIX_DEMO_FILES ${KALDIX_DEMO_DIR}/GTADATA/${name})
endforeach()
add_custom_command(OUTPUT ${KALDIX_DEMO_FILES}
  COMMAND make_gry demo ${KALDIX_DEMO_DIR}
  DEPENDS make_gry
  COMMENT "Writing the demo style and city files"
  VERBATIM)
add_custom_target(demo_data ALL DEPENDS ${KALDIX_DEMO_FILES})
# The tests read the demo files and run make_gry; the test target is made
# later in the configure run than this file.
cmake_language(DEFER CALL add_dependencies kaldix_tests demo_data make_gry)
