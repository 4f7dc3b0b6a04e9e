# The end-to-end programs watch the display's windows and click in them
# through Xlib and XTest (support/e2e_windows.cpp).
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  pkg_check_modules(KELVARA_E2E_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  foreach(test_source ${KELVARA_E2E_TESTS})
    get_filename_component(name ${test_source} NAME_WE)
    target_link_libraries(${name} PRIVATE PkgConfig::KELVARA_E2E_X11)
  endforeach()
endif()
