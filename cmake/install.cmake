# `cmake --install` lays out an installation:
#
#   bin/pellora-lobby  bin/pellora-server  bin/pellora -> ../lib/pellora/bin/pellora
#   lib/pellora/bin/pellora  lib/pellora/bin/pellora-sound.so  lib/pellora/bin/chat.txt
#   lib/pellora/common/{music,pk,...}
#   share/applications/pellora-lobby.desktop  share/icons/hicolor/256x256/apps/pellora.png
#
# The client reads its sounds from P/../common and its phrases from P/chat.txt, P being the
# folder of its executable, so it gets a folder of its own with the sounds beside it; the link
# in bin/ puts it on the PATH and lets the lobby find it beside itself.
set(PELLORA_PROGRAM_FOLDER lib/pellora)
if(TARGET pellora)
  install(TARGETS pellora RUNTIME DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin)
  install(TARGETS pellora_sound LIBRARY DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/common/ DESTINATION ${PELLORA_PROGRAM_FOLDER}/common
    PATTERN chat.txt EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/common/chat.txt DESTINATION ${PELLORA_PROGRAM_FOLDER}/bin
    OPTIONAL)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ../${PELLORA_PROGRAM_FOLDER}/bin/pellora \"\${bin}/pellora\" SYMBOLIC)")
endif()
foreach(program pellora-lobby pellora-server)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/pellora-lobby.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/pellora.png
  DESTINATION share/icons/hicolor/256x256/apps)
