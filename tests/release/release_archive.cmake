# The release archive as players download it, for the release checks that
# must read the archive rather than the build tree.
#
#   include(release_archive.cmake)
#   build_release_archive(<cpack> <CPackConfig.cmake> <scratch folder>)
#
# Builds the archive afresh with cpack into <scratch folder>/package, unpacks
# it into <scratch folder>/archive and sets, in the caller's scope:
#   RELEASE_ARCHIVE        the zip file
#   RELEASE_ARCHIVE_DIR    the folder it was unpacked into
#   RELEASE_ARCHIVE_FILES  the archive's files (no folders), as stored in it
# Any failure stops the script.

function(build_release_archive cpack cpack_config work)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work}/package ${work}/archive)
    execute_process(COMMAND ${cpack} --config ${cpack_config} -B ${work}/package
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cpack failed:\n${output}")
    endif()
    file(GLOB zips ${work}/package/*.zip)
    list(LENGTH zips count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "cpack made ${count} archives: ${zips}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zips}
        RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot list ${zips}:\n${output}")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    set(archive_files)
    foreach(entry IN LISTS entries)
        if(entry AND NOT entry MATCHES "/$")
            list(APPEND archive_files "${entry}")
        endif()
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${work}/archive RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${zips}")
    endif()
    string(REPLACE "\n" "\n     " shown "${listing}")
    message(STATUS "archive ${zips}:\n     ${shown}")
    set(RELEASE_ARCHIVE ${zips} PARENT_SCOPE)
    set(RELEASE_ARCHIVE_DIR ${work}/archive PARENT_SCOPE)
    set(RELEASE_ARCHIVE_FILES "${archive_files}" PARENT_SCOPE)
endfunction()
