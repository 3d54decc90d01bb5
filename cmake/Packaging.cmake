# Release archive: the folder layout a mod manager expects, rooted at the
# game's Data folder. Copying its Tarnex folder by hand installs the DLL with
# the default settings; a mod manager runs the installer under fomod/
# (cmake/Fomod.cmake), which installs the same DLL and the Calveth.ini of the
# chosen preset and frame rate choice to the same place.
install(TARGETS Calveth
    RUNTIME DESTINATION ${CALVETH_PLUGIN_ARCHIVE_DIR}
    LIBRARY DESTINATION ${CALVETH_PLUGIN_ARCHIVE_DIR})
install(FILES ${CALVETH_SHIPPED_INI} DESTINATION ${CALVETH_PLUGIN_ARCHIVE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist-files/Calveth-readme.txt DESTINATION .)
install(FILES ${CALVETH_FOMOD_INFO} ${CALVETH_FOMOD_CONFIG} DESTINATION fomod)
foreach(id IN LISTS CALVETH_PRESETS)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        get_filename_component(folder ${CALVETH_PRESET_${id}_SOURCE_${choice}} DIRECTORY)
        install(FILES ${CALVETH_PRESET_${id}_INI_${choice}} DESTINATION ${folder})
    endforeach()
endforeach()

# Installing (and so cpack) takes what the build made and builds nothing
# itself: by default it would first build every target, the tests and the
# benchmark included. Build what the archive holds before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Calveth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Calveth-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
# Players get the DLL without its debugging sections.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
