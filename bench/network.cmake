# The connectivity monitor's costs: one probe and one health request against
# local servers, and the monitor's idle cost over a simulated hour.
find_package(benchmark REQUIRED)
add_executable(network_bench ${CMAKE_CURRENT_SOURCE_DIR}/network_bench.cpp)
target_link_libraries(network_bench PRIVATE kelvara_test_support benchmark::benchmark kelvara_warnings)
add_dependencies(benchmarks network_bench)
