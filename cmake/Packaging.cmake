# The Debian package of the tool: `cmake --build --preset default --target package`
# writes build/torvix_<version>_<arch>.deb with the two programs, the desktop
# entry and icon, the udev rule of the USB bridge and the shared-library
# dependencies found by dpkg-shlibdeps.
include(GNUInstallDirs)

install(TARGETS torvix torvix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/pc/res/torvix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/pc/res/torvix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/pc/res/udev/60-torvix-usb.rules DESTINATION lib/udev/rules.d)

set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/torvix)
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/pc/res/debian/changelog > ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/pc/res/debian/changelog)
add_custom_target(torvix_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/pc/res/debian/copyright DESTINATION ${_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Torvix developers <developers@torvix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for serial-to-Wi-Fi modules")
set(CPACK_PACKAGE_DESCRIPTION
  "Torvix finds serial-to-Wi-Fi modules on serial ports, USB bridges and over\n"
  "the air, reads and writes their parameters, keeps parameter profiles,\n"
  "downloads firmware, runs function tests and hands Wi-Fi credentials to\n"
  "unconfigured modules. torvix-cli offers the same operations to scripts\n"
  "and production lines.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "torvix_${PROJECT_VERSION}")
include(CPack)
