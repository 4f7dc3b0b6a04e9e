# Installation on Linux: beside the program (src/CMakeLists.txt), its desktop
# entry, which registers it as the handler of kelvara-einvoice links, and its
# icon in the sizes of the hicolor icon theme. scripts/install-desktop-entry.sh
# then makes the entry the current user's handler.
include(GNUInstallDirs)

set(KELVARA_DESKTOP_ENTRY kelvara-einvoice-desktop.desktop)
set(KELVARA_ICON_NAME kelvara-einvoice-desktop)
set(KELVARA_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/kelvara-einvoice-desktop)
# The Exec line holds the path unquoted: refuse one that would need quoting.
if(KELVARA_INSTALLED_PROGRAM MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`%]")
  message(FATAL_ERROR "The program's install path '${KELVARA_INSTALLED_PROGRAM}' has characters "
                      "a desktop entry's Exec line cannot hold unquoted")
endif()
configure_file(${PROJECT_SOURCE_DIR}/config/${KELVARA_DESKTOP_ENTRY}.in ${PROJECT_BINARY_DIR}/${KELVARA_DESKTOP_ENTRY}
               @ONLY)

if(KELVARA_BUILD_GUI)
  install(FILES ${PROJECT_BINARY_DIR}/${KELVARA_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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
