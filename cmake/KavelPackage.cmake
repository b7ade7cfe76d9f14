# Installation and the Debian package (cpack -G DEB in the build folder).
#
# The program keeps its working directory beside itself, so it and its data go to one folder,
# /opt/kavelmark: kavelmark, qz32, language.txt, the default fonts in qz/ and a sample
# KAVELMARK.INI; /usr/bin/kavelmark links to it. The device host kavelusbd goes to /usr/bin,
# as its systemd unit expects, with the udev rule that gives its group the controllers.
# The desktop entry and the MIME type let the desktop open *.kvl jobs with the program.

set(KAVEL_INSTALL_DIR /opt/kavelmark)

install(TARGETS kavelmark qz32 RUNTIME DESTINATION ${KAVEL_INSTALL_DIR})
install(FILES resources/language.txt resources/KAVELMARK.INI DESTINATION ${KAVEL_INSTALL_DIR})
install(DIRECTORY ${KAVEL_RUN_DIR}/qz DESTINATION ${KAVEL_INSTALL_DIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ${KAVEL_INSTALL_DIR}/kavelmark \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kavelmark\" SYMBOLIC)
")

install(TARGETS kavelusbd RUNTIME DESTINATION bin)
install(FILES driver/host/dist/60-kavelusb.rules DESTINATION lib/udev/rules.d)
install(FILES driver/host/dist/kavelusbd.service DESTINATION lib/systemd/system)

# The machine-wide settings store, root's: the device host's folder is the system service's.
install(FILES resources/dist/kavelmark.ini DESTINATION /etc/kavelmark)

install(FILES resources/dist/kavelmark.desktop DESTINATION share/applications)
install(FILES resources/dist/kavelmark-mime.xml DESTINATION share/mime/packages RENAME kavelmark.xml)
install(FILES doc/operator_guide.md README.md DESTINATION share/doc/kavelmark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavelmark maintainers <kavelmark@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Marking jobs for stylus marking machines, with the KavelUSB device host")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# An administrator's changes to the settings store survive an upgrade.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/dist/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins, libusb-1.0-0")
include(CPack)
