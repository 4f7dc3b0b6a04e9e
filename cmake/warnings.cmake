# Warnings for the project's own targets.
add_library(kelvara_warnings INTERFACE)
target_compile_options(kelvara_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Wno-missing-field-initializers>)
option(KELVARA_WERROR "Treat warnings as errors" OFF)
if(KELVARA_WERROR)
  target_compile_options(kelvara_warnings INTERFACE -Werror)
endif()
