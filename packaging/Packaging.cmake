# The Debian package (CPack's DEB generator): the program directory under /opt/kiv-acty-handler,
# the settings in /etc/kiv-acty-handler (VORA.INI, a conffile, reached from the program directory
# through a link, where the program looks for it), the systemd unit, and the maintainer scripts
# that create the system user. Data and logs go to /var/lib and /var/log through the settings.
#
# The files below belong to the component "deb", which only the package installs: a plain
# `cmake --install` still lays out the flat program directory the demo and the tests use.
set(KIV_PACKAGE_NAME kiv-acty-handler)
set(KIV_PACKAGE_PROGRAM_DIR /opt/${KIV_PACKAGE_NAME})
set(KIV_PACKAGE_SETTINGS_DIR /etc/${KIV_PACKAGE_NAME})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/Version.INI DESTINATION ${KIV_PROGRAM_DIR}
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/VORA.INI DESTINATION ${KIV_PACKAGE_SETTINGS_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${KIV_PACKAGE_NAME}.service DESTINATION /lib/systemd/system
        COMPONENT deb EXCLUDE_FROM_ALL)
# The settings link is relative, so that a package unpacked under another root still finds them;
# Temp is the service's private /tmp.
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${dir}\")
  file(CREATE_LINK ../..${KIV_PACKAGE_SETTINGS_DIR}/VORA.INI \"\${dir}/VORA.INI\" SYMBOLIC)
  file(CREATE_LINK /tmp \"\${dir}/Temp\" SYMBOLIC)
" COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KIV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION 2016.3.1)
set(CPACK_PACKAGE_CONTACT "VORA support <support@vora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KIV activity handler: guard call-ins, schedule updates and missed call-in texts")
set(CPACK_PACKAGE_DESCRIPTION "Takes the guards' waiting call-ins, updates the QEL schedules, texts supervisors
and guards about early, late, unauthorised and missed call-ins, and keeps rotating logs. Runs as
the systemd service kiv-acty-handler.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The absolute destinations (/etc, /lib/systemd) land in the package's root.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${KIV_PACKAGE_PROGRAM_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${KIV_PACKAGE_PROGRAM_DIR})
# One package holding the programs and the service's files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/conffiles ${CMAKE_CURRENT_LIST_DIR}/postinst
    ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
