# The page command path: the gate's decision on the real access table, and the
# round trip of a call from a page in the real engine (run it under a display:
# tests/run-gui <build>/bench/ipc_bench).
if(KELVARA_BUILD_GUI)
  find_package(benchmark REQUIRED)
  add_executable(ipc_bench ${CMAKE_CURRENT_SOURCE_DIR}/ipc_bench.cpp)
  target_link_libraries(ipc_bench PRIVATE kelvara_shell kelvara_platform_gtk benchmark::benchmark kelvara_warnings)
  target_include_directories(ipc_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(benchmarks ipc_bench)
endif()
