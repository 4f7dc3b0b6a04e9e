# Run by `cmake --install` (cmake/install.cmake): writes the desktop entry for
# the install prefix in force, below DESTDIR when that is set, or refuses a
# prefix before anything is installed. Given: KELVARA_ENTRY_TEMPLATE,
# KELVARA_ENTRY_STAGING, KELVARA_BINDIR, KELVARA_DATADIR, PROJECT_VERSION.
foreach(dir KELVARA_BINDIR KELVARA_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    cmake_path(SET ${dir}_FULL NORMALIZE "${${dir}}")
  else()
    cmake_path(SET ${dir}_FULL NORMALIZE "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(KELVARA_INSTALLED_PROGRAM "${KELVARA_BINDIR_FULL}/kelvara-einvoice-desktop")

# The Exec line holds the path unquoted: a path that would need quoting (or
# a field code's escaping) is refused, with nothing installed.
if(KELVARA_INSTALLED_PROGRAM MATCHES "[ \t\r\n\"'\\\\><~|&;$*?#()`%]" OR NOT IS_ABSOLUTE "${KELVARA_INSTALLED_PROGRAM}")
  message(FATAL_ERROR "Not installing: the program would go to '${KELVARA_INSTALLED_PROGRAM}', which the desktop "
                      "entry's Exec line cannot name unquoted (space, quote, backslash or one of ><~|&;$*?#()`%); "
                      "choose another prefix")
endif()

configure_file("${KELVARA_ENTRY_TEMPLATE}" "${KELVARA_ENTRY_STAGING}" @ONLY)
file(INSTALL DESTINATION "${KELVARA_DATADIR_FULL}/applications" TYPE FILE FILES "${KELVARA_ENTRY_STAGING}")
