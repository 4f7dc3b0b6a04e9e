# Test programs that run as real processes, and the tests that drive them.
add_executable(single_instance_program ${CMAKE_CURRENT_LIST_DIR}/single_instance_program.cpp)
target_link_libraries(single_instance_program PRIVATE kelvara_platform_memory kelvara_warnings)

add_executable(single_instance_test ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp)
target_link_libraries(single_instance_test PRIVATE kelvara_platform GTest::gtest_main kelvara_warnings)
target_compile_definitions(single_instance_test PRIVATE
  SINGLE_INSTANCE_PROGRAM="$<TARGET_FILE:single_instance_program>")
add_dependencies(single_instance_test single_instance_program)
gtest_discover_tests(single_instance_test TEST_PREFIX "programs." PROPERTIES LABELS programs DISCOVERY_TIMEOUT 60)

# A program on the GTK backend whose exit cannot finish, and the test that
# ends it by signals; under a virtual display of its own (tests/run-gui).
if(KELVARA_BUILD_GUI)
  add_executable(stuck_exit_program ${CMAKE_CURRENT_LIST_DIR}/stuck_exit_program.cpp)
  target_link_libraries(stuck_exit_program PRIVATE kelvara_platform_gtk kelvara_warnings)

  add_executable(stuck_exit_signals_test ${CMAKE_CURRENT_LIST_DIR}/stuck_exit_signals_test.cpp)
  target_link_libraries(stuck_exit_signals_test PRIVATE kelvara_test_support GTest::gtest_main kelvara_warnings)
  target_compile_definitions(stuck_exit_signals_test PRIVATE
    STUCK_EXIT_PROGRAM="$<TARGET_FILE:stuck_exit_program>")
  add_dependencies(stuck_exit_signals_test stuck_exit_program)
  add_test(NAME programs.stuck_exit_signals_test
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../run-gui $<TARGET_FILE:stuck_exit_signals_test>)
  set_tests_properties(programs.stuck_exit_signals_test PROPERTIES LABELS "programs;gui" TIMEOUT 300)
endif()
