# scripts/check-commands is a stage of `make test` of its own; here it is
# shown to refuse the two ways a command goes missing on a fresh machine: a
# list naming a command whose package is not installed, and a test running
# setfacl while scripts/install-deps does not install acl.
foreach(fixture uninstalled no-acl)
  add_test(NAME commands.refuses_${fixture}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-commands
      --root ${CMAKE_SOURCE_DIR}/tests/commands/${fixture})
endforeach()
set_tests_properties(commands.refuses_uninstalled PROPERTIES PASS_REGULAR_EXPRESSION
  "gimp \\(run by commands.txt\\) (is not installed|comes from gimp, which scripts/install-deps does not install)")
set_tests_properties(commands.refuses_no-acl PROPERTIES PASS_REGULAR_EXPRESSION
  "setfacl \\(run by tests/test_acl.cpp\\) (is not installed|comes from acl, which scripts/install-deps does not install)")
