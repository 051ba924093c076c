# Debian package of the whole suite: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME "varnel")
set(CPACK_PACKAGE_VENDOR "Brevane")
set(CPACK_PACKAGE_CONTACT "Varnel maintainers <maintainers@varnel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote-access connection monitor, log viewer and updater")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Staged through DESTDIR with the prefix /usr, so files that belong in /etc
# (the autostart entry) land there and not below /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Varnel records every dial-up, PPP, VPN and mobile connection of each user\n\
 in a log file; Varscan shows the log with totals and a query filter; Updater\n\
 keeps the installation up to date from a signed manifest.")
configure_file("${PROJECT_SOURCE_DIR}/dist/debian/postinst.in" "${PROJECT_BINARY_DIR}/debian/postinst" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/dist/debian/postrm.in" "${PROJECT_BINARY_DIR}/debian/postrm" @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/debian/postinst;${PROJECT_BINARY_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
