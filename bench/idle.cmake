# The idle cost of the real program after its splash swap beside a bare
# WebKitGTK program on the same page: wake-ups, CPU time and memory of every
# process. Like the start-up benchmark it needs the stand-in:
#   tests/run-e2e <build>/bench/idle_bench [--seconds=120] [--rounds=N]
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN AND TARGET kelvara_test_support)
  add_executable(idle_bench ${CMAKE_CURRENT_SOURCE_DIR}/idle_bench.cpp)
  target_link_libraries(idle_bench PRIVATE kelvara_test_support kelvara_warnings)
  target_compile_definitions(idle_bench PRIVATE
    KELVARA_PROGRAM="$<TARGET_FILE:kelvara-einvoice-desktop>" BARE_WEBVIEW="$<TARGET_FILE:bare_webview>"
    KELVARA_TEST_LEAF_CERT="${KELVARA_TEST_LEAF_CERT}")
  add_dependencies(idle_bench kelvara-einvoice-desktop bare_webview)
  add_dependencies(benchmarks idle_bench)
endif()
