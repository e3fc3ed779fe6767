# `cmake --install` lays out an installation:
#
#   bin/pellora-lobby  bin/pellora-server  bin/pellora -> ../lib/pellora/bin/pellora
#   lib/pellora/bin/pellora  lib/pellora/bin/pellora-sound.so  lib/pellora/bin/chat.txt
#   lib/pellora/common/{music,pk,...}
#   share/applications/pellora-lobby.desktop  share/icons/hicolor/256x256/apps/pellora.png
#   share/metainfo/org.pellora.Pellora.metainfo.xml
#
# Everything but the server belongs to the component `client`, the server to `server`: the
# Debian packages pellora and pellora-server (cmake/package.cmake).
#
# The client reads its sounds from P/../common and its phrases from P/chat.txt, P being the
# folder of its executable, so it gets a folder of its own with the sounds beside it; the link
# in bin/ puts it on the PATH and lets the lobby find it beside itself.
set(PELLORA_PROGRAM_FOLDER lib/pellora)
if(TARGET pellora)
  install(TARGETS pellora RUNTIME DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin COMPONENT client)
  install(TARGETS pellora_sound LIBRARY DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin
    COMPONENT client)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/common/ DESTINATION ${PELLORA_PROGRAM_FOLDER}/common
    COMPONENT client PATTERN chat.txt EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/common/chat.txt DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin
    COMPONENT client OPTIONAL)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ../${PELLORA_PROGRAM_FOLDER}/bin/pellora \"\${bin}/pellora\" SYMBOLIC)"
    COMPONENT client)
endif()
if(TARGET pellora-lobby)
  install(TARGETS pellora-lobby RUNTIME DESTINATION bin COMPONENT client)
endif()
if(TARGET pellora-server)
  install(TARGETS pellora-server RUNTIME DESTINATION bin COMPONENT server)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/pellora-lobby.desktop DESTINATION share/applications
  COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/pellora.png
  DESTINATION share/icons/hicolor/256x256/apps COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.pellora.Pellora.metainfo.xml
  DESTINATION share/metainfo COMPONENT client)
