# The Debian package, made by CPack's DEB generator from the install rules of
# cmake/install.cmake (scripts/package.sh runs it, under umask 022, as the
# package's files and folders take their modes from the staging folder):
#   cpack --config BUILD/CPackConfig.cmake
# CPack installs into its staging folder as DESTDIR, with /usr as the install
# prefix, so that the desktop entry's Exec line names
# /usr/bin/kelvara-einvoice-desktop. The entry and the icons lie where the
# dpkg triggers of the desktop database (desktop-file-utils) and of the icon
# cache find them: installing the package makes the entry the handler of
# kelvara-einvoice links for every user, with no script of ours to run, and
# removing it takes that back.
#
# Depends is worked out by dpkg-shlibdeps from the libraries the stripped
# program links. The package alone holds what Debian asks of a package's
# documentation folder: the copyright file and the changelog, both made here
# in the build folder and added to the staging folder by
# cmake/package-docs.cmake.
set(KELVARA_PACKAGE_NAME kelvara-einvoice-desktop)
set(KELVARA_PACKAGE_MAINTAINER "Kelvara E-Invoice <${SUPPORT_EMAIL_ADDRESS}>" CACHE STRING
  "Maintainer field of the Debian package: a name and an e-mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELVARA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop shell of the Kelvara e-invoicing web application")
set(CPACK_PACKAGE_DESCRIPTION
  "Opens the hosted Kelvara e-invoicing web application in an embedded web\n"
  "view (WebKitGTK) and adds what a browser tab lacks: a splash window while\n"
  "the page loads, connectivity and server-health banners, printing and PDF\n"
  "export, a tray icon, a global shortcut, one instance per login session and\n"
  "the handling of kelvara-einvoice: links.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

# Installed under /usr: the DEB generator installs with this prefix, below
# its staging folder as DESTDIR.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME ${KELVARA_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The documentation folder's two files.
set(KELVARA_PACKAGE_DOCS ${PROJECT_BINARY_DIR}/package-docs)
find_program(KELVARA_GZIP gzip REQUIRED)
string(TIMESTAMP KELVARA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/config/package/copyright ${KELVARA_PACKAGE_DOCS}/copyright COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/config/package/changelog.in ${KELVARA_PACKAGE_DOCS}/changelog @ONLY)
# gzip -9n: compressed as far as it goes, with no name or time in its header.
execute_process(COMMAND ${KELVARA_GZIP} -9nf ${KELVARA_PACKAGE_DOCS}/changelog RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "could not compress ${KELVARA_PACKAGE_DOCS}/changelog")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-docs.cmake)
set(CPACK_KELVARA_PACKAGE_DOCS ${KELVARA_PACKAGE_DOCS})
set(CPACK_KELVARA_DOC_DIR share/doc/${KELVARA_PACKAGE_NAME})

include(CPack)

# The package as scripts/package.sh makes it, in a Release build folder of its
# own; alone (RUN_SERIAL), as it builds the whole program.
find_program(KELVARA_DPKG_DEB dpkg-deb)
if(KELVARA_BUILD_TESTS AND KELVARA_DPKG_DEB AND KELVARA_DESKTOP_FILE_VALIDATE)
  add_test(NAME package.deb
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/package_test.sh ${PROJECT_BINARY_DIR}/package-build
                   ${PROJECT_VERSION} ${KELVARA_DESKTOP_FILE_VALIDATE})
  set_tests_properties(package.deb PROPERTIES LABELS package RUN_SERIAL TRUE TIMEOUT 3600)
endif()
