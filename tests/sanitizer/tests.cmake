# The sanitizer stage's run-time options, checked in a sanitized build.
if(KELVARA_SANITIZE)
  add_library(kelvara_tls_library MODULE ${CMAKE_CURRENT_LIST_DIR}/tls_library.cpp)
  add_executable(tls_block_at_page_offset ${CMAKE_CURRENT_LIST_DIR}/tls_block_at_page_offset.cpp)
  target_link_libraries(tls_block_at_page_offset PRIVATE ${CMAKE_DL_LIBS})
  add_executable(leak_on_purpose ${CMAKE_CURRENT_LIST_DIR}/leak_on_purpose.cpp)
  add_test(NAME unit.sanitizer_options
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options_test.sh $<TARGET_FILE:tls_block_at_page_offset>
                   $<TARGET_FILE:kelvara_tls_library> $<TARGET_FILE:leak_on_purpose>)
  set_tests_properties(unit.sanitizer_options PROPERTIES LABELS unit)
endif()
