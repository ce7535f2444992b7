# Installation and the two Debian packages (scripts/package.sh runs CPack):
#   tallyo         the till: /usr/bin/tallyo, its browser module in /usr/lib/<arch>/tallyo, the
#                  shipped label templates in /usr/share/tallyo/labels (whose presence tells
#                  the program that it runs installed), a desktop entry and an icon
#   tallyo-server  the shop server: /usr/bin/tallyo-server, its systemd unit and the
#                  unit's configuration file /etc/tallyo-server/tallyo-server.conf (a
#                  conffile); the maintainer scripts add its system user and data directory
set(TALLYO_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(TALLYO_PKG_BUILD ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TALLYO_PKG_BUILD})

# Documentation every Debian package carries, compressed as Debian wants it (gzip -9n).
configure_file(${TALLYO_PACKAGING}/debian/changelog.in ${TALLYO_PKG_BUILD}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page changelog man/tallyo.1 man/tallyo-server.1)
  get_filename_component(name ${page} NAME)
  if(page STREQUAL "changelog")
    set(source ${TALLYO_PKG_BUILD}/changelog)
  else()
    set(source ${TALLYO_PACKAGING}/${page})
  endif()
  add_custom_command(OUTPUT ${TALLYO_PKG_BUILD}/${name}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${TALLYO_PKG_BUILD}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND TALLYO_PKG_GZ ${TALLYO_PKG_BUILD}/${name}.gz)
endforeach()
add_custom_target(tallyo_package_docs ALL DEPENDS ${TALLYO_PKG_GZ})

# The till.
install(TARGETS tallyo RUNTIME DESTINATION bin COMPONENT till)
if(TARGET tallyo_webengine)
  install(TARGETS tallyo_webengine LIBRARY DESTINATION ${TALLYO_INSTALLED_MODULE_DIR} COMPONENT till)
endif()
install(FILES ${TALLYO_LABEL_TEMPLATES} DESTINATION share/tallyo/labels COMPONENT till)
install(FILES ${TALLYO_PACKAGING}/tallyo.desktop DESTINATION share/applications COMPONENT till)
install(FILES ${TALLYO_PACKAGING}/tallyo.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT till)
install(FILES ${TALLYO_PKG_BUILD}/tallyo.1.gz DESTINATION share/man/man1 COMPONENT till)
install(FILES ${TALLYO_PACKAGING}/debian/copyright ${TALLYO_PKG_BUILD}/changelog.gz
  DESTINATION share/doc/tallyo COMPONENT till)

# The shop server.
install(TARGETS tallyo-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${TALLYO_PACKAGING}/tallyo-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${TALLYO_PACKAGING}/tallyo-server.conf DESTINATION /etc/tallyo-server COMPONENT server)
install(FILES ${TALLYO_PKG_BUILD}/tallyo-server.1.gz DESTINATION share/man/man1 COMPONENT server)
install(FILES ${TALLYO_PACKAGING}/debian/tallyo-server.lintian-overrides DESTINATION share/lintian/overrides
  RENAME tallyo-server COMPONENT server)
install(FILES ${TALLYO_PACKAGING}/debian/copyright ${TALLYO_PKG_BUILD}/changelog.gz
  DESTINATION share/doc/tallyo-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tallyo developers <dev@tallyo.test>")
set(CPACK_PACKAGE_VENDOR "Tallyo")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL till server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://tallyo.test/")

set(CPACK_DEBIAN_TILL_PACKAGE_NAME tallyo)
set(CPACK_DEBIAN_TILL_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_TILL_DESCRIPTION "point-of-sale program for a small shop
Tallyo is the till of a small shop: cashiers scan goods into a cart, take
cash or a payment code, credit member points and print receipts; staff enter
stock and print price labels; the owner manages members and reads statistics
and the staff's attendance. It works on its own (local mode) or with the
shop server of the package tallyo-server (account mode).")
# The libraries come from the binaries (shlibdeps); what the program needs without
# linking it: fonts for its Chinese texts, and CUPS's tools for the printer settings.
# The icons are SVG pictures, drawn by Qt's SVG plug-in, which no binary links.
set(CPACK_DEBIAN_TILL_PACKAGE_DEPENDS "fonts-noto-cjk, libqt6svg6")
set(CPACK_DEBIAN_TILL_PACKAGE_RECOMMENDS "cups-client")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tallyo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "shop server of the Tallyo point-of-sale program
The shop server keeps a shop's staff accounts, goods, members, sales and
attendance in a SQLite file or a PostgreSQL database, and answers the Tallyo
tills and the staff's phones over HTTP or HTTPS. It runs as the systemd
service tallyo-server under a system user of its own.")
# The maintainer scripts add the system user (deb-systemd-helper, which enables the
# service, is essential).
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${TALLYO_PKG_BUILD}/conffiles
  ${TALLYO_PACKAGING}/debian/tallyo-server/postinst
  ${TALLYO_PACKAGING}/debian/tallyo-server/prerm
  ${TALLYO_PACKAGING}/debian/tallyo-server/postrm)
file(WRITE ${TALLYO_PKG_BUILD}/conffiles "/etc/tallyo-server/tallyo-server.conf\n")

include(CPack)
