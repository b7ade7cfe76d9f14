# Installation and the Debian package (scripts/package builds it with cpack -G DEB).
#
# The program keeps its working directory beside itself, so it and its data go to one folder,
# /usr/lib/kavelmark: kavelmark, qz32, language.txt, the default fonts in qz/, the operator's
# guide Kavelmark.pdf and KAVELMARK.INI, a link to the machine configuration in /etc/kavelmark;
# /usr/bin/kavelmark links to the program. The device host kavelusbd and kavel-dde go to
# /usr/bin, with the device host's systemd unit and the udev rule that gives its user the
# controllers. sysusers.d declares the operators' group kavelmark and the device host's user
# kavelusb, tmpfiles.d its socket folder /run/kavelusb; the maintainer scripts apply them at
# installation, and the first installation gives the settings folder /etc/kavelmark and the shared
# production log's folder /var/log/kavelmark to the operators. Each program on the path has a
# manual page. The desktop entry, the icons and the MIME type let the desktop open *.kvl jobs
# with the program.

set(KAVEL_INSTALL_DIR lib/kavelmark)
set(KAVEL_CONFIG_DIR /etc/kavelmark)
set(kavel_dist ${PROJECT_SOURCE_DIR}/resources/dist)
set(kavel_dist_build ${CMAKE_BINARY_DIR}/dist)

install(TARGETS kavelmark qz32 RUNTIME DESTINATION ${KAVEL_INSTALL_DIR})
install(FILES resources/language.txt DESTINATION ${KAVEL_INSTALL_DIR})
install(DIRECTORY ${KAVEL_RUN_DIR}/qz DESTINATION ${KAVEL_INSTALL_DIR})
if(TARGET kavel_guide)
  install(FILES ${KAVEL_GUIDE_PDF} DESTINATION ${KAVEL_INSTALL_DIR})
endif()
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\")
  file(CREATE_LINK ../${KAVEL_INSTALL_DIR}/kavelmark \"\${root}/bin/kavelmark\" SYMBOLIC)
  file(CREATE_LINK ${KAVEL_CONFIG_DIR}/KAVELMARK.INI \"\${root}/${KAVEL_INSTALL_DIR}/KAVELMARK.INI\" SYMBOLIC)
")

install(TARGETS kavelusbd kavel-dde RUNTIME DESTINATION bin)
install(FILES driver/host/dist/60-kavelusb.rules DESTINATION lib/udev/rules.d)
install(FILES driver/host/dist/kavelusbd.service DESTINATION lib/systemd/system)
install(FILES ${kavel_dist}/kavelmark.sysusers DESTINATION lib/sysusers.d RENAME kavelmark.conf)
install(FILES ${kavel_dist}/kavelmark.tmpfiles DESTINATION lib/tmpfiles.d RENAME kavelmark.conf)

# A manual page for each program on the path, made from its own --help and --version.
find_program(KAVEL_HELP2MAN help2man)
if(KAVEL_HELP2MAN)
  set(kavel_manual_pages)
  foreach(entry
      "kavelmark|design marking jobs and run them on stylus marking machines"
      "kavelusbd|device host of the KavelUSB driver for Norq3 marking controllers"
      "kavel-dde|talk to DDE services from the command line")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 summary)
    set(page ${kavel_dist_build}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${kavel_dist_build}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              ${KAVEL_HELP2MAN} --no-info --no-discard-stderr --name=${summary} --output=${page}
              $<TARGET_FILE:${program}>
      COMMAND gzip -9 -n -f ${page}
      DEPENDS ${program}
      VERBATIM)
    list(APPEND kavel_manual_pages ${page}.gz)
  endforeach()
  add_custom_target(kavel_manual_pages ALL DEPENDS ${kavel_manual_pages})
  install(FILES ${kavel_manual_pages} DESTINATION share/man/man1)
endif()

# The machine-wide settings store and the machine configuration: the configuration of a
# development run, with a header that says it drives a real controller.
file(READ resources/KAVELMARK.INI kavel_run_configuration)
string(REGEX REPLACE "^(;[^\n]*\n)+" "" kavel_machines "${kavel_run_configuration}")
file(READ ${kavel_dist}/KAVELMARK.INI.head kavel_installed_header)
file(WRITE ${kavel_dist_build}/KAVELMARK.INI "${kavel_installed_header}${kavel_machines}")
install(FILES ${kavel_dist}/kavelmark.ini ${kavel_dist_build}/KAVELMARK.INI DESTINATION ${KAVEL_CONFIG_DIR})

install(FILES ${kavel_dist}/kavelmark.desktop DESTINATION share/applications)
install(FILES ${kavel_dist}/kavelmark-mime.xml DESTINATION share/mime/packages RENAME kavelmark.xml)
install(FILES ${kavel_dist}/icons/kavelmark.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${kavel_dist}/icons/application-x-kavelmark-job.svg
        DESTINATION share/icons/hicolor/scalable/mimetypes)

# Documentation: the changelog compressed as Debian keeps it, and the copyright file.
file(STRINGS ${kavel_dist}/debian/changelog kavel_changelog_top LIMIT_COUNT 1)
if(NOT kavel_changelog_top MATCHES "^kavelmark \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/dist/debian/changelog does not begin with version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kavel_dist}/debian/changelog)
execute_process(COMMAND gzip -9 -n -c ${kavel_dist}/debian/changelog
                OUTPUT_FILE ${kavel_dist_build}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${kavel_dist_build}/changelog.gz ${kavel_dist}/debian/copyright
        doc/operator_guide.md README.md DESTINATION share/doc/kavelmark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavelmark maintainers <maintainers@kavelmark.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Marking jobs for stylus marking machines, with the KavelUSB device host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kavelmark designs marking jobs for stylus marking machines and runs
them part by part on machines driven by Norq3 controllers. The device host
kavelusbd, a system service, reaches the controllers on the USB bus; members
of the group kavelmark run the program, change its settings and open the
controllers through it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from the binaries (Qt's platform plugins come with
# its GUI library); what they start or need at run time is named: systemd applies the users,
# groups and folders and runs the device host, and Qt's translations put its own words (file
# dialogs, standard buttons) into the operator's language, so that no dialog of a German
# workstation speaks English, even where recommended packages are not installed. udev applies
# its rule, the system bus carries the login manager's sleep, resume and power-off, xdg-open
# opens the guide and linked DDE servers, Qt's Wayland plugin serves Wayland desktops.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, dbus, xdg-utils, qt6-wayland")
# An administrator's or operator's changes to the settings and the configuration survive an
# upgrade; the maintainer scripts apply the users, groups and folders and start the service.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${kavel_dist}/debian/conffiles ${kavel_dist}/debian/postinst ${kavel_dist}/debian/prerm
  ${kavel_dist}/debian/postrm)
include(CPack)
