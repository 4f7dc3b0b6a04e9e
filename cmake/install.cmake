# Installation on Linux: the program, its manual page, its desktop entry,
# which registers it as the handler of kelvara-einvoice links, and its icon in
# the sizes of the hicolor icon theme. scripts/install-desktop-entry.sh then
# makes the entry the current user's handler (the Debian package of
# cmake/package.cmake leaves that to the desktop database's trigger).
#
# The entry's Exec line names the program where this install puts it: it is
# written at install time, for the prefix in force then (`cmake --install
# BUILD --prefix P` gives Exec=P/bin/…), below DESTDIR when that is set. A
# prefix that is relative, is not UTF-8, holds a control character, or whose
# path the Exec line could only hold quoted is refused before anything is
# installed.
include(GNUInstallDirs)

set(KELVARA_DESKTOP_ENTRY kelvara-einvoice-desktop.desktop)
set(KELVARA_ICON_NAME kelvara-einvoice-desktop)

# The entry as an install into the configured prefix writes it, in the build
# folder for the tests to read.
set(KELVARA_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/kelvara-einvoice-desktop)
configure_file(${PROJECT_SOURCE_DIR}/config/${KELVARA_DESKTOP_ENTRY}.in ${PROJECT_BINARY_DIR}/${KELVARA_DESKTOP_ENTRY}
               @ONLY)

if(KELVARA_BUILD_GUI)
  install(CODE "
    set(KELVARA_ENTRY_TEMPLATE [[${PROJECT_SOURCE_DIR}/config/${KELVARA_DESKTOP_ENTRY}.in]])
    set(KELVARA_ENTRY_STAGING [[${PROJECT_BINARY_DIR}/install-staging/${KELVARA_DESKTOP_ENTRY}]])
    set(KELVARA_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(KELVARA_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/install-desktop-entry.cmake]])
  ")
  install(TARGETS kelvara-einvoice-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page, compressed as Debian keeps them: gzip -9n, with no name
  # or time in the header.
  find_program(KELVARA_GZIP gzip REQUIRED)
  set(manual_page ${PROJECT_BINARY_DIR}/kelvara-einvoice-desktop.1)
  configure_file(${PROJECT_SOURCE_DIR}/config/kelvara-einvoice-desktop.1.in ${manual_page} @ONLY)
  execute_process(COMMAND ${KELVARA_GZIP} -9nkf ${manual_page} RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "could not compress ${manual_page}")
  endif()
  install(FILES ${manual_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(size 16 24 32 48 64 128)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png DESTINATION ${icon_theme}/${size}x${size}/apps
            RENAME ${KELVARA_ICON_NAME}.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png DESTINATION ${icon_theme}/256x256/apps
          RENAME ${KELVARA_ICON_NAME}.png)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION ${icon_theme}/scalable/apps
          RENAME ${KELVARA_ICON_NAME}.svg)
endif()

find_program(KELVARA_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(KELVARA_BUILD_TESTS AND KELVARA_DESKTOP_FILE_VALIDATE)
  add_test(NAME install.desktop-entry
           COMMAND ${KELVARA_DESKTOP_FILE_VALIDATE} ${PROJECT_BINARY_DIR}/${KELVARA_DESKTOP_ENTRY})
  set_tests_properties(install.desktop-entry PROPERTIES LABELS unit)
endif()

# An install into a scratch prefix, as a packager or a user would run it.
if(KELVARA_BUILD_TESTS AND KELVARA_BUILD_GUI AND KELVARA_DESKTOP_FILE_VALIDATE)
  add_test(NAME install.prefix
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_prefix_test.sh ${PROJECT_BINARY_DIR}
                   ${KELVARA_DESKTOP_FILE_VALIDATE} ${CMAKE_COMMAND})
  set_tests_properties(install.prefix PROPERTIES LABELS install TIMEOUT 300)
endif()
