# The CPU cost of the splash while it waits for a network that is not there,
# with the desktop's motion on and with reduced motion, in turns. Run it in a
# network namespace of its own with nothing in it (no route to any host) and
# a virtual display; inside a user namespace of its own, so that an ordinary
# user can make that network namespace too:
#   unshare --map-root-user --net tests/run-gui <build>/bench/splash_wait_bench [--seconds=30] [--rounds=2]
if(KELVARA_BUILD_GUI AND TARGET kelvara_test_support)
  add_executable(splash_wait_bench ${CMAKE_CURRENT_SOURCE_DIR}/splash_wait_bench.cpp)
  target_link_libraries(splash_wait_bench PRIVATE kelvara_test_support kelvara_warnings)
  target_compile_definitions(splash_wait_bench PRIVATE KELVARA_PROGRAM="$<TARGET_FILE:kelvara-einvoice-desktop>")
  add_dependencies(splash_wait_bench kelvara-einvoice-desktop)
  add_dependencies(benchmarks splash_wait_bench)
endif()
