# Run by CPack (CPACK_PRE_BUILD_SCRIPTS, cmake/package.cmake) once the install
# rules have filled its staging folder: adds the Debian package's
# documentation folder, the copyright file and the changelog, which only the
# package carries.
set(doc_dir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KELVARA_DOC_DIR}")
file(MAKE_DIRECTORY "${doc_dir}")
file(COPY "${CPACK_KELVARA_PACKAGE_DOCS}/copyright" "${CPACK_KELVARA_PACKAGE_DOCS}/changelog.gz"
     DESTINATION "${doc_dir}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
