# Test programs that run as real processes, and the tests that drive them.
add_executable(single_instance_program ${CMAKE_CURRENT_LIST_DIR}/single_instance_program.cpp)
target_link_libraries(single_instance_program PRIVATE kelvara_platform_memory kelvara_warnings)

add_executable(single_instance_test ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp)
target_link_libraries(single_instance_test PRIVATE kelvara_platform GTest::gtest_main kelvara_warnings)
target_compile_definitions(single_instance_test PRIVATE
  SINGLE_INSTANCE_PROGRAM="$<TARGET_FILE:single_instance_program>")
add_dependencies(single_instance_test single_instance_program)
gtest_discover_tests(single_instance_test TEST_PREFIX "programs." PROPERTIES LABELS programs DISCOVERY_TIMEOUT 60)
