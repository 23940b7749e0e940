# The Debian package: `bash scripts/package` configures a build with the prefix /usr and runs
# CPack, which writes orvanti_<version>_amd64.deb. Dependencies come from dpkg-shlibdeps; our
# own shared libraries are found in their private folder of the staging tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanti)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvanti")
set(CPACK_PACKAGE_CONTACT "Orvanti packaging <packaging@orvanti.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the Talimore phone system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A tray application that places and answers calls, shows voicemail and fax
lists and call forwarding, with the per-user agent that talks to the phone
system and a printer backend that sends printed documents as faxes.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvanti.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ORVANTI_INSTALL_LIBDIR})
# lpstat and lpadmin set up the fax queue; the keyring holds the password.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, gnome-keyring | kwalletmanager, qtwayland5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/debian/preinst ${PROJECT_SOURCE_DIR}/resources/debian/postinst
    ${PROJECT_SOURCE_DIR}/resources/debian/postrm
    ${PROJECT_SOURCE_DIR}/resources/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# Debian's package documentation: the copyright file and the compressed changelog.
set(ORVANTI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvanti)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(orvanti_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${ORVANTI_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvanti)
include(CPack)
