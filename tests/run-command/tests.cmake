# The run command (scripts/run.sh) once it has built: the test configuration's
# program against the bundled demo pages in the private namespace, and the
# screenshot it offers. Only the test configuration has the stand-in.
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  add_test(NAME e2e.run_command COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_command_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(e2e.run_command PROPERTIES LABELS e2e TIMEOUT 300)
endif()
