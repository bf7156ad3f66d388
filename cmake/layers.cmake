# The units' includes and link dependencies must follow the map of the layers,
# the table in README.md (scripts/check-layers): the check runs over the
# program's own sources and objects, and over small fixtures with a map of
# their own, to show that it refuses each fault it is there for.
add_test(NAME layers.one_way
  COMMAND python3 scripts/check-layers README.md src
    $<TARGET_OBJECTS:kaldix_units> $<TARGET_OBJECTS:kaldix>
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMAND_EXPAND_LISTS)

set(LAYERS_FIXTURES tests/layers)

add_library(layers_cycle_fixture OBJECT
  ${LAYERS_FIXTURES}/cycle_a.cpp ${LAYERS_FIXTURES}/cycle_b.cpp)
add_test(NAME layers.finds_a_cycle
  COMMAND python3 scripts/check-layers ${LAYERS_FIXTURES}/map.md
    $<TARGET_OBJECTS:layers_cycle_fixture>
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMAND_EXPAND_LISTS)
set_tests_properties(layers.finds_a_cycle PROPERTIES
  PASS_REGULAR_EXPRESSION "in a cycle: cycle_[ab] -> cycle_[ab] -> cycle_[ab]")

add_test(NAME layers.refuses_an_upward_include
  COMMAND python3 scripts/check-layers ${LAYERS_FIXTURES}/map.md
    ${LAYERS_FIXTURES}/include_low.cpp ${LAYERS_FIXTURES}/include_high.h
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(layers.refuses_an_upward_include PROPERTIES
  PASS_REGULAR_EXPRESSION "^check-layers: tests/layers/include_low.cpp: #include \"include_high.h\": include_low \\(rank 1, low\\) uses include_high \\(rank 2, high\\), a higher rank\n$")

add_library(layers_call_fixture OBJECT
  ${LAYERS_FIXTURES}/call_low.cpp ${LAYERS_FIXTURES}/call_high.cpp)
add_test(NAME layers.refuses_an_upward_call
  COMMAND python3 scripts/check-layers ${LAYERS_FIXTURES}/map.md
    $<TARGET_OBJECTS:layers_call_fixture>
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMAND_EXPAND_LISTS)
set_tests_properties(layers.refuses_an_upward_call PROPERTIES
  PASS_REGULAR_EXPRESSION "^check-layers: tests/layers/call_low.cpp: uses call_high\\(int\\) of call_high: call_low \\(rank 1, low\\) uses call_high \\(rank 2, high\\), a higher rank\n$")

add_test(NAME layers.refuses_a_unit_off_the_map
  COMMAND python3 scripts/check-layers ${LAYERS_FIXTURES}/map.md ${LAYERS_FIXTURES}/stray.h
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(layers.refuses_a_unit_off_the_map PROPERTIES
  PASS_REGULAR_EXPRESSION "^check-layers: stray is not on the map\n$")
