# `cpack -G DEB` in a build folder makes two Debian packages from the install rules:
#   pellora         the client, its lobby, sounds, desktop entry, icon and AppStream metadata
#   pellora-server  the table server as a systemd service with a configuration in /etc
# The files only a package carries (the unit, the configuration, the Debian documents) are left
# out of a plain `cmake --install`, which must not write to /etc.
set(PELLORA_DEBIAN_DOCS ${PROJECT_BINARY_DIR}/debian-docs)
file(MAKE_DIRECTORY ${PELLORA_DEBIAN_DOCS})
# Debian wants the changelog compressed with no time stamp, so that builds are reproducible.
execute_process(
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  OUTPUT_FILE ${PELLORA_DEBIAN_DOCS}/changelog.gz)
foreach(component client server)
  if(component STREQUAL "client")
    set(package pellora)
  else()
    set(package pellora-server)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PELLORA_DEBIAN_DOCS}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# Debian keeps games in /usr/games: the package moves the lobby and the client's link there,
# side by side as in bin/, so that the lobby still finds the client beside itself.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/games\")
  file(RENAME \"\${root}/bin/pellora-lobby\" \"\${root}/games/pellora-lobby\")
  file(REMOVE \"\${root}/bin/pellora\")
  file(CREATE_LINK ../lib/pellora/bin/pellora \"\${root}/games/pellora\" SYMBOLIC)
  file(REMOVE \"\${root}/bin\")"
  COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md ${PROJECT_SOURCE_DIR}/server/LOBBY.md
  DESTINATION share/doc/pellora-server COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/server.conf
  DESTINATION /etc/pellora COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pellora-server.service
  DESTINATION /lib/systemd/system COMPONENT server EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellora)
set(CPACK_PACKAGE_VENDOR "The Pellora developers")
set(CPACK_PACKAGE_CONTACT "Pellora maintainers <maintainers@pellora.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pellora.example.org/)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME pellora)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
  "four-seat shedding card game with wild cards\n\
Pellora seats four players at a table with two decks and their jokers; each is\n\
dealt five cards and tries to be the first to play them all out.\n\
.\n\
This package holds the table client and the lobby window, which signs in at a\n\
Pellora server, lists its tables live and seats the player.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME pellora-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "table server for the Pellora card game\n\
The server deals, checks every play, settles, relays chat, resumes a seat after\n\
a reconnect and fills empty seats with bots. It keeps its players in SQLite or\n\
a PostgreSQL database shared by several servers, and serves the lobby endpoint\n\
where players sign in and are granted seats.\n\
.\n\
This package runs it as a sandboxed systemd service under a user of its own.")
set(PELLORA_SERVER_CONTROL ${PROJECT_BINARY_DIR}/debian-server-control)
file(MAKE_DIRECTORY ${PELLORA_SERVER_CONTROL})
foreach(script postinst prerm postrm)
  file(COPY_FILE ${PROJECT_SOURCE_DIR}/packaging/debian/server-${script}
    ${PELLORA_SERVER_CONTROL}/${script})
  file(CHMOD ${PELLORA_SERVER_CONTROL}/${script} PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${PELLORA_SERVER_CONTROL}/conffiles "/etc/pellora/server.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PELLORA_SERVER_CONTROL}/postinst ${PELLORA_SERVER_CONTROL}/prerm
  ${PELLORA_SERVER_CONTROL}/postrm ${PELLORA_SERVER_CONTROL}/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
