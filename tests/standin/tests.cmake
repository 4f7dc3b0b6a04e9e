# The stand-in's controlled HTTPS port against clients of the test's own, in
# a network namespace of its own (tests/run-e2e). Only the test configuration
# has the stand-in's certificates.
if(KELVARA_BUILD_GUI AND KELVARA_TEST_STANDIN)
  add_test(NAME e2e.standin_control
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/../run-e2e python3 ${CMAKE_CURRENT_LIST_DIR}/standin_test.py
                   ${KELVARA_STANDIN_CERT_DIR})
  set_tests_properties(e2e.standin_control PROPERTIES LABELS e2e TIMEOUT 300)
endif()
