# Release archive: the folder layout a mod manager expects, rooted at the
# game's Data folder.
install(TARGETS Calveth RUNTIME DESTINATION Tarnex/Plugins LIBRARY DESTINATION Tarnex/Plugins)
install(FILES ${CALVETH_SHIPPED_INI} DESTINATION Tarnex/Plugins)
install(FILES ${PROJECT_SOURCE_DIR}/dist-files/Calveth-readme.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Calveth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Calveth-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
# Players get the DLL without its debugging sections.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
