# The end-to-end programs watch the display's windows and click in them
# through Xlib and XTest (support/e2e_windows.cpp).
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  pkg_check_modules(KELVARA_E2E_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  foreach(test_source ${KELVARA_E2E_TESTS})
    get_filename_component(name ${test_source} NAME_WE)
    target_link_libraries(${name} PRIVATE PkgConfig::KELVARA_E2E_X11)
  endforeach()
endif()

# One of them as an ordinary user runs it (tests/run-e2e in a user namespace
# of its own): as nobody when the tests run as root; skipped, with the
# reason, where user namespaces are not allowed.
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  add_test(NAME e2e.as_ordinary_user
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/as_ordinary_user.sh ${KELVARA_STANDIN_CERT_DIR}
                   $<TARGET_FILE:main_road_test>
                   --gtest_filter=MainRoadTest.SplashComesFirstAndTheMainWindowOnlyOnceItsPageHasLoaded)
  set_tests_properties(e2e.as_ordinary_user PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
