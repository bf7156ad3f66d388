# The units' link dependencies must run one way (scripts/check-layers): the
# check runs over the program's own objects, and once over two units that
# call each other, to show that it finds a cycle.
add_test(NAME layers.one_way
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-layers
    $<TARGET_OBJECTS:kaldix_units> $<TARGET_OBJECTS:kaldix>
  COMMAND_EXPAND_LISTS)

add_library(layers_cycle_fixture OBJECT
  ${CMAKE_SOURCE_DIR}/tests/layers/cycle_a.cpp ${CMAKE_SOURCE_DIR}/tests/layers/cycle_b.cpp)
add_test(NAME layers.finds_a_cycle
  COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-layers $<TARGET_OBJECTS:layers_cycle_fixture>
  COMMAND_EXPAND_LISTS)
set_tests_properties(layers.finds_a_cycle PROPERTIES
  PASS_REGULAR_EXPRESSION "in a cycle: cycle_[ab] -> cycle_[ab] -> cycle_[ab]")
