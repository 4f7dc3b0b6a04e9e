# The run command (scripts/run.sh) once it has built: the test configuration's
# program against the bundled demo pages in the private namespace, and the
# screenshot it offers. Only the test configuration has the stand-in.
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  add_test(NAME e2e.run_command COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_command_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(e2e.run_command PROPERTIES LABELS e2e TIMEOUT 300)
endif()

# The run command on displays of the desktop's, started outside the private
# namespace (an X server, a headless Weston), and on displays out of its reach.
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  pkg_check_modules(KELVARA_RUN_DISPLAY_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  add_executable(run_display_test ${CMAKE_CURRENT_LIST_DIR}/run_display_test.cpp)
  target_link_libraries(run_display_test PRIVATE kelvara_test_support PkgConfig::KELVARA_RUN_DISPLAY_X11
    GTest::gtest_main kelvara_warnings)
  target_compile_definitions(run_display_test PRIVATE KELVARA_PROGRAM="$<TARGET_FILE:kelvara-einvoice-desktop>")
  add_dependencies(run_display_test kelvara-einvoice-desktop)
  add_test(NAME e2e.run_display COMMAND $<TARGET_FILE:run_display_test>)
  set_tests_properties(e2e.run_display PROPERTIES LABELS e2e TIMEOUT 600)
endif()

# The X display socket file that tests/run-e2e binds into its namespace (only
# the caller's or root's), as the run command sees it too, and the host's
# /tmp/.X11-unix, which it leaves as it was. Needs root (skipped otherwise).
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  add_test(NAME e2e.x11_socket COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/x11_socket_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(e2e.x11_socket PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
