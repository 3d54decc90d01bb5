# What a mod manager installs from the release archive, for each choice on
# the installer's page. Builds the archive with cpack into a scratch folder,
# reads fomod/ModuleConfig.xml from it with xmllint, and for every option of
# the page lists the files that would be placed (source -> destination): the
# required files, the option's own files, and the files other options
# install whether chosen or not. Then checks that
#   - every list is exactly Tarnex/Plugins/Calveth.dll and
#     Tarnex/Plugins/Calveth.ini, and every source is a file of the archive;
#   - the options are the presets of cmake/Presets.cmake, in order, and each
#     installs its own generated Calveth.ini;
#   - the preselected option gives the settings a manual install gives;
#   - a manual install (the archive's Tarnex folder) still has the DLL and
#     the default Calveth.ini.
#
#   cmake -DCPACK=... -DCPACK_CONFIG=.../CPackConfig.cmake -DXMLLINT=...
#         -DSCHEMA=...xsd -DPRESETS_SCRIPT=.../calveth_presets.cmake
#         -DWORK=<scratch folder> -P resolve_fomod_installs.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var CPACK CPACK_CONFIG XMLLINT SCHEMA PRESETS_SCRIPT WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()
include(${PRESETS_SCRIPT})

set(kInstalled "Tarnex/Plugins/Calveth.dll;Tarnex/Plugins/Calveth.ini")
set(kPluginDll "Tarnex/Plugins/Calveth.dll")
set(kPluginIni "Tarnex/Plugins/Calveth.ini")

set(failures)
macro(fail text)
    list(APPEND failures "${text}")
endmacro()

# --- the archive, built afresh
include(${CMAKE_CURRENT_LIST_DIR}/release_archive.cmake)
build_release_archive(${CPACK} ${CPACK_CONFIG} ${WORK})
set(archive_files "${RELEASE_ARCHIVE_FILES}")

# --- manual install: the Tarnex folder as it always was
foreach(file IN LISTS kInstalled)
    if(NOT file IN_LIST archive_files)
        fail("manual install: ${file} is not in the archive")
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/archive/${kPluginIni} ${CALVETH_SHIPPED_INI}
    RESULT_VARIABLE differs)
if(differs)
    fail("manual install: ${kPluginIni} is not the generated default file ${CALVETH_SHIPPED_INI}")
endif()

# --- the installer's page
set(config fomod/ModuleConfig.xml)
if(NOT config IN_LIST archive_files)
    message(FATAL_ERROR "${config} is not in the archive")
endif()
set(config ${WORK}/archive/${config})
execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${config} RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the archive's ModuleConfig.xml is not valid:\n${output}")
endif()

function(xpath out expression)
    execute_process(COMMAND ${XMLLINT} --xpath "${expression}" ${config}
        RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "xmllint --xpath '${expression}': ${error}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Parts of the format this resolver does not follow must not be in the file,
# or the lists below would be incomplete.
xpath(unmodelled "count(//folder | //conditionalFileInstalls | //moduleDependencies | //visible | //conditionFlags | //dependencyType)")
if(NOT unmodelled EQUAL 0)
    message(FATAL_ERROR "ModuleConfig.xml uses folders, conditions or dependencies, which this check does not resolve")
endif()
xpath(steps "count(/config/installSteps/installStep)")
xpath(groups "count(//optionalFileGroups/group)")
xpath(group_type "string(//optionalFileGroups/group/@type)")
if(NOT steps EQUAL 1 OR NOT groups EQUAL 1 OR NOT group_type STREQUAL "SelectExactlyOne")
    message(FATAL_ERROR "expected one page with one SelectExactlyOne choice; found ${steps} step(s), ${groups} group(s), type '${group_type}'")
endif()

# "source|destination" of each file the node set `files` selects; a file
# without a destination goes where its source is. Backslashes count as
# folder separators, as they do for a mod manager.
function(file_pairs out files)
    xpath(count "count(${files})")
    set(pairs)
    if(count EQUAL 0)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    foreach(i RANGE 1 ${count})
        xpath(source "string((${files})[${i}]/@source)")
        xpath(has_destination "count((${files})[${i}]/@destination)")
        if(has_destination EQUAL 0)
            set(destination "${source}")
        else()
            xpath(destination "string((${files})[${i}]/@destination)")
        endif()
        string(REPLACE "\\" "/" source "${source}")
        string(REPLACE "\\" "/" destination "${destination}")
        list(APPEND pairs "${source}|${destination}")
    endforeach()
    set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

set(plugins "//optionalFileGroups/group/plugins/plugin")
xpath(options "count(${plugins})")
list(LENGTH CALVETH_PRESETS presets)
if(NOT options EQUAL presets)
    fail("the page offers ${options} options; cmake/Presets.cmake defines ${presets}")
endif()

file_pairs(required "/config/requiredInstallFiles/file")
set(recommended)
foreach(k RANGE 1 ${options})
    if(k GREATER options OR k GREATER presets)
        break()
    endif()
    math(EXPR index "${k} - 1")
    list(GET CALVETH_PRESETS ${index} id)
    set(option "${plugins}[${k}]")
    xpath(name "string(${option}/@name)")
    xpath(description "string(${option}/description)")
    xpath(type "string(${option}/typeDescriptor/type/@name)")

    if(NOT name STREQUAL CALVETH_PRESET_${id}_NAME)
        fail("option ${k} is '${name}'; preset ${k} of cmake/Presets.cmake is '${CALVETH_PRESET_${id}_NAME}'")
    endif()
    if(NOT description STREQUAL CALVETH_PRESET_${id}_DESCRIPTION OR description MATCHES "\n" OR description STREQUAL "")
        fail("option '${name}': description '${description}' is not the preset's one line")
    endif()
    if(type STREQUAL "Recommended")
        list(APPEND recommended ${id})
    elseif(NOT type STREQUAL "Optional")
        fail("option '${name}' has type '${type}'; an option a player may freely pick is Optional")
    endif()

    # The files this choice installs.
    file_pairs(own "${option}/files/file")
    file_pairs(always "${plugins}[position() != ${k}]/files/file[@alwaysInstall = 'true' or @installIfUsable = 'true']")
    set(installs ${required} ${own} ${always})
    set(destinations)
    set(shown)
    set(installed_ini)
    foreach(pair IN LISTS installs)
        string(REPLACE "|" ";" fields "${pair}")
        list(GET fields 0 source)
        list(GET fields 1 destination)
        list(APPEND destinations "${destination}")
        list(APPEND shown "${source} -> ${destination}")
        if(NOT source IN_LIST archive_files)
            fail("option '${name}': ${source} is not in the archive")
        endif()
        if(destination STREQUAL kPluginIni)
            set(installed_ini "${source}")
        endif()
    endforeach()
    string(REPLACE ";" ", " shown "${shown}")
    message(STATUS "${name}: ${shown}")
    list(SORT destinations)
    if(NOT destinations STREQUAL kInstalled)
        string(REPLACE ";" ", " destinations "${destinations}")
        fail("option '${name}' installs [${destinations}], not exactly the DLL and the INI in Tarnex/Plugins")
    endif()

    # Its Calveth.ini is the file generated for this preset.
    if(installed_ini AND installed_ini IN_LIST archive_files)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/archive/${installed_ini} ${CALVETH_PRESET_${id}_INI}
            RESULT_VARIABLE differs)
        if(differs)
            fail("option '${name}' installs ${installed_ini}, which is not the file generated for preset ${id}")
        endif()
        set(installed_ini_${id} ${WORK}/archive/${installed_ini})
    endif()
endforeach()

# --- the preselected option
function(settings_lines out file)
    file(STRINGS ${file} lines)
    list(FILTER lines EXCLUDE REGEX "^;")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()
if(NOT recommended STREQUAL CALVETH_RECOMMENDED_PRESET)
    string(REPLACE ";" ", " recommended "${recommended}")
    fail("preselected (Recommended) options: [${recommended}]; expected only ${CALVETH_RECOMMENDED_PRESET}")
elseif(DEFINED installed_ini_${recommended})
    settings_lines(chosen ${installed_ini_${recommended}})
    settings_lines(manual ${WORK}/archive/${kPluginIni})
    if(NOT chosen STREQUAL manual)
        fail("the preselected option's settings differ from a manual install's:\n  ${chosen}\n  ${manual}")
    endif()
endif()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "the installer in the release archive:\n  ${failures}")
endif()
message(STATUS "every option installs ${kPluginDll} and its own ${kPluginIni}; the preselected one gives the defaults")
