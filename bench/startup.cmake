# Start-up of the real program beside a bare WebKitGTK program: exec to the
# first paint of the splash page, and resident memory of the process tree.
# The shell's main window needs the stand-in, so only the test configuration
# has it; run it in the private namespace of the end-to-end tests:
#   tests/run-e2e <build>/bench/startup_bench [--repetitions=N]
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN AND TARGET kelvara_test_support)
  pkg_check_modules(KELVARA_BARE_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  pkg_check_modules(KELVARA_STARTUP_X11 REQUIRED IMPORTED_TARGET x11 xtst xdamage)

  add_executable(bare_webview ${CMAKE_CURRENT_SOURCE_DIR}/bare_webview.cpp)
  target_link_libraries(bare_webview PRIVATE PkgConfig::KELVARA_BARE_WEBVIEW kelvara_warnings)

  add_executable(startup_bench ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE kelvara_test_support PkgConfig::KELVARA_STARTUP_X11 kelvara_warnings)
  target_compile_definitions(startup_bench PRIVATE
    KELVARA_PROGRAM="$<TARGET_FILE:kelvara-einvoice-desktop>" BARE_WEBVIEW="$<TARGET_FILE:bare_webview>"
    KELVARA_TEST_LEAF_CERT="${KELVARA_TEST_LEAF_CERT}")
  add_dependencies(startup_bench kelvara-einvoice-desktop bare_webview)
  add_dependencies(benchmarks startup_bench)
endif()
