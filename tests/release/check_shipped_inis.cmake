# Every Calveth.ini the release archive ships, the default file and each
# preset's with each frame rate choice, is plain ASCII and starts with a
# comment line. Windows' profile functions do not know a UTF-8 byte-order
# mark: when a player saves the file with one, the mark stands in front of
# the first line, and a first line "[Settings]" no longer names the section
# (every key reads as its default, and a console change appends a second
# [Settings]). In front of a comment the mark does no harm. The same check
# must refuse copies of the default file that start with the section, with
# and without the mark.
#
#   cmake -DCPACK=... -DCPACK_CONFIG=.../CPackConfig.cmake
#         -DPRESETS_SCRIPT=.../calveth_presets.cmake -DWORK=<scratch folder>
#         -P check_shipped_inis.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
require_defined(CPACK CPACK_CONFIG PRESETS_SCRIPT WORK)
include(${PRESETS_SCRIPT})

set(kDefaultIni Tarnex/Plugins/Calveth.ini)
set(kUtf8Mark "efbbbf")

include(${CMAKE_CURRENT_LIST_DIR}/release_archive.cmake)
build_release_archive(${CPACK} ${CPACK_CONFIG} ${WORK})

# Empty when `file` is ASCII and its first line a comment; else why not.
function(ini_problem out file)
    file(READ ${file} hex HEX)
    string(REGEX MATCHALL ".." bytes "${hex}")
    list(FILTER bytes INCLUDE REGEX "^[89a-f]")
    if(hex MATCHES "^${kUtf8Mark}")
        set(problem "starts with a UTF-8 byte-order mark")
    elseif(bytes)
        set(problem "holds bytes beyond ASCII")
    elseif(NOT hex MATCHES "^3b")
        file(STRINGS ${file} lines LIMIT_COUNT 1)
        set(problem "starts with '${lines}', not a comment line")
    else()
        set(problem "")
    endif()
    set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# The default file and each preset's must be there, and no INI may be missed.
set(expected ${kDefaultIni})
foreach(id IN LISTS CALVETH_PRESETS)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        list(APPEND expected ${CALVETH_PRESET_${id}_SOURCE_${choice}})
    endforeach()
endforeach()
set(shipped "${RELEASE_ARCHIVE_FILES}")
list(FILTER shipped INCLUDE REGEX "\\.[Ii][Nn][Ii]$")
set(failures)
foreach(source IN LISTS expected)
    if(NOT source IN_LIST shipped)
        list(APPEND failures "${source} is not in the archive")
    endif()
endforeach()
foreach(source IN LISTS shipped)
    ini_problem(problem ${RELEASE_ARCHIVE_DIR}/${source})
    if(problem)
        list(APPEND failures "${source} ${problem}")
    else()
        message(STATUS "${source}: ASCII, starts with a comment line")
    endif()
endforeach()

# Copies of the default file: from its section on, as a player's own file may
# start, with and without the mark, and whole behind the mark.
file(READ ${RELEASE_ARCHIVE_DIR}/${kDefaultIni} text)
string(FIND "${text}" "[Settings]" at)
if(at LESS 0)
    message(FATAL_ERROR "${kDefaultIni} has no [Settings] line")
endif()
string(SUBSTRING "${text}" ${at} -1 section_first)
string(ASCII 239 187 191 mark)
# The texts hold ";", so each copy is its own call rather than a list entry.
function(refuse_copy what content)
    string(MAKE_C_IDENTIFIER "${what}" name)
    file(WRITE ${WORK}/${name}.ini "${content}")
    ini_problem(problem ${WORK}/${name}.ini)
    if(problem)
        message(STATUS "refused as it should be: ${what} (${problem})")
    else()
        set(failures ${failures} "${what}: accepted" PARENT_SCOPE)
    endif()
endfunction()
refuse_copy("section first" "${section_first}")
refuse_copy("section first behind a UTF-8 mark" "${mark}${section_first}")
refuse_copy("comment first behind a UTF-8 mark" "${mark}${text}")

stop_on_failures("the INI files of the release archive" ${failures})
