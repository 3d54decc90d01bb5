# The installer a mod manager runs from the release archive: fomod/info.xml,
# fomod/ModuleConfig.xml (one page with two choices: the preset, and the
# frame rate choice, bFrameRateIndependent) and one complete Calveth.ini per
# preset and frame rate choice under fomod/presets/<id>/<choice id>/.
# Everything is written at configure time from the presets and the choices in
# cmake/Presets.cmake and the settings table (cmake/SettingsIni.cmake must be
# included first).
#
# The page's options set condition flags (preset=<id>,
# bFrameRateIndependent=<value>) and install nothing themselves; one
# conditional install per preset and choice places that pair's Calveth.ini.
# So each combination installs exactly one complete file, written whole at
# build time, and a mod manager never has to edit or merge an INI.
#
# The build tree holds the files where the archive has them, under
# ${CALVETH_RELEASE_DIR}. Sets for the packaging and the tests:
#   CALVETH_PLUGIN_ARCHIVE_DIR         where the DLL and the default INI sit in the archive
#   CALVETH_PRESETS                    the preset ids, in the installer's order
#   CALVETH_RECOMMENDED_PRESET         the preselected one
#   CALVETH_PRESET_<id>_NAME, _DESCRIPTION, _SET
#   CALVETH_FRAME_RATE_KEY             bFrameRateIndependent, the second choice's key
#   CALVETH_FRAME_RATE_CHOICES         its values, in the installer's order
#   CALVETH_RECOMMENDED_FRAME_RATE     the preselected one (the key's default)
#   CALVETH_FRAME_RATE_<value>_ID, _NAME, _DESCRIPTION
#   CALVETH_PRESET_<id>_INI_<value>    the Calveth.ini of the preset with that choice
#   CALVETH_PRESET_<id>_SOURCE_<value> that file's path in the archive
#   CALVETH_FOMOD_INFO, CALVETH_FOMOD_CONFIG   the two XML files
#   CALVETH_PRESETS_HEADER_DIR         holds calveth_presets.h, the presets and
#                                      every value they promise, for the tests
#   CALVETH_PRESETS_SCRIPT             the presets as CMake variables, for the
#                                      release checks

set(CALVETH_PLUGIN_ARCHIVE_DIR Tarnex/Plugins)
set(CALVETH_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(CALVETH_PRESETS_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
set(CALVETH_MAX_PRESETS 4)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Presets.cmake)

set(CALVETH_PRESETS)
set(CALVETH_RECOMMENDED_PRESET)
set(CALVETH_FRAME_RATE_KEY bFrameRateIndependent)
set(CALVETH_FRAME_RATE_CHOICES)
set(CALVETH_RECOMMENDED_FRAME_RATE)

# Records one value of the frame rate choice (see cmake/Presets.cmake). The
# choices come before the presets, whose files are written for each.
function(calveth_frame_rate_choice value)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "RECOMMENDED" "ID;NAME;DESCRIPTION" "")
    set(context "calveth_frame_rate_choice(${value})")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${context}: unexpected '${ARG_UNPARSED_ARGUMENTS}'")
    endif()
    if(CALVETH_PRESETS)
        message(FATAL_ERROR "${context}: define the choices before the presets")
    endif()
    if(NOT value MATCHES "^[01]$" OR value IN_LIST CALVETH_FRAME_RATE_CHOICES)
        message(FATAL_ERROR "${context}: each of 0 and 1 once")
    endif()
    if(NOT ARG_ID MATCHES "^[a-z][a-z0-9_]*$" OR NOT ARG_NAME OR NOT ARG_DESCRIPTION OR ARG_DESCRIPTION MATCHES "\n")
        message(FATAL_ERROR "${context}: ID (lower case, digits, _), NAME and a one-line DESCRIPTION are required")
    endif()
    if(ARG_RECOMMENDED)
        if(NOT value EQUAL CALVETH_SETTING_${CALVETH_FRAME_RATE_KEY}_DEFAULT)
            message(FATAL_ERROR "${context}: the preselected choice is the default, as a manual install has it")
        endif()
        set(CALVETH_RECOMMENDED_FRAME_RATE ${value} PARENT_SCOPE)
    endif()
    set(CALVETH_FRAME_RATE_CHOICES ${CALVETH_FRAME_RATE_CHOICES} ${value} PARENT_SCOPE)
    set(CALVETH_FRAME_RATE_${value}_ID ${ARG_ID} PARENT_SCOPE)
    set(CALVETH_FRAME_RATE_${value}_NAME "${ARG_NAME}" PARENT_SCOPE)
    set(CALVETH_FRAME_RATE_${value}_DESCRIPTION "${ARG_DESCRIPTION}" PARENT_SCOPE)
endfunction()

# Records one preset (see cmake/Presets.cmake) and writes its Calveth.ini.
function(calveth_preset id)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "RECOMMENDED" "NAME;DESCRIPTION" "SET")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "calveth_preset(${id}): unexpected '${ARG_UNPARSED_ARGUMENTS}'")
    endif()
    if(NOT id MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "calveth_preset: id '${id}' must be lower case letters, digits and _")
    endif()
    if(id IN_LIST CALVETH_PRESETS)
        message(FATAL_ERROR "calveth_preset: '${id}' is defined twice")
    endif()
    if(NOT ARG_NAME OR NOT ARG_DESCRIPTION)
        message(FATAL_ERROR "calveth_preset(${id}): NAME and DESCRIPTION are required")
    endif()
    if(ARG_DESCRIPTION MATCHES "\n")
        message(FATAL_ERROR "calveth_preset(${id}): the description is one line")
    endif()
    foreach(other IN LISTS CALVETH_PRESETS)
        if(CALVETH_PRESET_${other}_NAME STREQUAL ARG_NAME)
            message(FATAL_ERROR "calveth_preset(${id}): the name '${ARG_NAME}' is taken by '${other}'")
        endif()
    endforeach()

    # The value every setting takes in this preset; a SET that changes
    # nothing is a mistake in the definition.
    calveth_setting_values(values "calveth_preset(${id})" SET ${ARG_SET})
    foreach(assignment IN LISTS ARG_SET)
        string(REPLACE "=" ";" pair "${assignment}")
        list(GET pair 0 key)
        list(GET pair 1 value)
        if(key STREQUAL CALVETH_FRAME_RATE_KEY)
            message(FATAL_ERROR "calveth_preset(${id}): ${key} is the installer's own choice, beside the presets")
        endif()
        if(value EQUAL CALVETH_SETTING_${key}_DEFAULT)
            message(FATAL_ERROR "calveth_preset(${id}): ${key}=${value} is the default already")
        endif()
    endforeach()
    if(ARG_RECOMMENDED)
        if(CALVETH_RECOMMENDED_PRESET)
            message(FATAL_ERROR "calveth_preset(${id}): '${CALVETH_RECOMMENDED_PRESET}' is the recommended preset already")
        endif()
        if(ARG_SET)
            message(FATAL_ERROR "calveth_preset(${id}): the recommended preset installs the defaults, as a manual install does; it sets nothing")
        endif()
        set(CALVETH_RECOMMENDED_PRESET ${id} PARENT_SCOPE)
    elseif(NOT ARG_SET)
        message(FATAL_ERROR "calveth_preset(${id}): only the recommended preset keeps every default")
    endif()
    foreach(other IN LISTS CALVETH_PRESETS)
        if(CALVETH_PRESET_${other}_VALUES STREQUAL values)
            message(FATAL_ERROR "calveth_preset(${id}): gives the same settings as '${other}'")
        endif()
    endforeach()

    # One complete file for each frame rate choice.
    if(NOT CALVETH_FRAME_RATE_CHOICES)
        message(FATAL_ERROR "calveth_preset(${id}): define the frame rate choices first")
    endif()
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        set(source fomod/presets/${id}/${CALVETH_FRAME_RATE_${choice}_ID}/Calveth.ini)
        set(ini ${CALVETH_RELEASE_DIR}/${source})
        calveth_settings_ini(${ini}
            TITLE "Calveth settings, preset \"${ARG_NAME}\", ${CALVETH_FRAME_RATE_KEY}=${choice}."
            SET ${ARG_SET} ${CALVETH_FRAME_RATE_KEY}=${choice})
        calveth_setting_values(choice_values "calveth_preset(${id})" SET ${ARG_SET} ${CALVETH_FRAME_RATE_KEY}=${choice})
        set(CALVETH_PRESET_${id}_INI_${choice} ${ini} PARENT_SCOPE)
        set(CALVETH_PRESET_${id}_SOURCE_${choice} ${source} PARENT_SCOPE)
        set(CALVETH_PRESET_${id}_VALUES_${choice} "${choice_values}" PARENT_SCOPE)
    endforeach()

    list(APPEND CALVETH_PRESETS ${id})
    list(LENGTH CALVETH_PRESETS count)
    if(count GREATER CALVETH_MAX_PRESETS)
        message(FATAL_ERROR "calveth_preset(${id}): no more than ${CALVETH_MAX_PRESETS} presets")
    endif()
    set(CALVETH_PRESETS ${CALVETH_PRESETS} PARENT_SCOPE)
    set(CALVETH_PRESET_${id}_NAME "${ARG_NAME}" PARENT_SCOPE)
    set(CALVETH_PRESET_${id}_DESCRIPTION "${ARG_DESCRIPTION}" PARENT_SCOPE)
    set(CALVETH_PRESET_${id}_SET "${ARG_SET}" PARENT_SCOPE)
    set(CALVETH_PRESET_${id}_VALUES "${values}" PARENT_SCOPE)
endfunction()

function(calveth_xml_text out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Presets.cmake)

if(NOT CALVETH_RECOMMENDED_PRESET)
    message(FATAL_ERROR "cmake/Presets.cmake: one preset must be RECOMMENDED")
endif()
if(NOT CALVETH_FRAME_RATE_CHOICES STREQUAL "0;1" AND NOT CALVETH_FRAME_RATE_CHOICES STREQUAL "1;0")
    message(FATAL_ERROR "cmake/Presets.cmake: the frame rate choice offers 0 and 1")
endif()
if(CALVETH_RECOMMENDED_FRAME_RATE STREQUAL "")
    message(FATAL_ERROR "cmake/Presets.cmake: one frame rate choice must be RECOMMENDED")
endif()

# --- fomod/info.xml: what the mod manager lists about the archive: the mod's
# name, author, version and description. No website and no mod page id: the
# project has neither, and a made-up one would send players astray.
set(CALVETH_FOMOD_INFO ${CALVETH_RELEASE_DIR}/fomod/info.xml)
set(CALVETH_AUTHOR "The Calveth developers")
calveth_xml_text(description "${PROJECT_DESCRIPTION}")
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
string(APPEND xml "<fomod>\n")
string(APPEND xml "  <Name>${PROJECT_NAME}</Name>\n")
string(APPEND xml "  <Author>${CALVETH_AUTHOR}</Author>\n")
string(APPEND xml "  <Version>${PROJECT_VERSION}</Version>\n")
string(APPEND xml "  <Description>${description}</Description>\n")
string(APPEND xml "</fomod>\n")
file(CONFIGURE OUTPUT ${CALVETH_FOMOD_INFO} CONTENT "${xml}" @ONLY NEWLINE_STYLE CRLF)

# --- fomod/ModuleConfig.xml: the DLL always; on one page the preset and the
# frame rate choice, each option setting a flag; then the Calveth.ini of the
# flagged pair in its place beside the DLL. The preselected options are the
# ones marked Recommended.
set(CALVETH_FOMOD_CONFIG ${CALVETH_RELEASE_DIR}/fomod/ModuleConfig.xml)

# One option of a SelectExactlyOne group: no files, the flag <flag>=<value>.
function(calveth_fomod_option out name description flag value recommended)
    calveth_xml_text(name "${name}")
    calveth_xml_text(description "${description}")
    if(recommended)
        set(type Recommended)
    else()
        set(type Optional)
    endif()
    set(option "            <plugin name=\"${name}\">\n")
    string(APPEND option "              <description>${description}</description>\n")
    string(APPEND option "              <conditionFlags>\n")
    string(APPEND option "                <flag name=\"${flag}\">${value}</flag>\n")
    string(APPEND option "              </conditionFlags>\n")
    string(APPEND option "              <typeDescriptor>\n")
    string(APPEND option "                <type name=\"${type}\"/>\n")
    string(APPEND option "              </typeDescriptor>\n")
    string(APPEND option "            </plugin>\n")
    set(${out} "${${out}}${option}" PARENT_SCOPE)
endfunction()

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
string(APPEND xml "<!-- ${PROJECT_NAME} ${PROJECT_VERSION}: written from cmake/Presets.cmake at build time. -->\n")
# The file is written in version 5.0 of the format, the version of the schema
# in tests/release/fomod-schema. Mod managers take that version from the
# root's schema location alone; without it they fall back to 1.0, whose
# schema has no installSteps, and refuse the file.
string(APPEND xml "<config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"http://qconsulting.ca/fo3/ModConfig5.0.xsd\">\n")
string(APPEND xml "  <moduleName>${PROJECT_NAME}</moduleName>\n")
string(APPEND xml "  <requiredInstallFiles>\n")
string(APPEND xml "    <file source=\"${CALVETH_PLUGIN_ARCHIVE_DIR}/Calveth.dll\" destination=\"${CALVETH_PLUGIN_ARCHIVE_DIR}/Calveth.dll\"/>\n")
string(APPEND xml "  </requiredInstallFiles>\n")
string(APPEND xml "  <installSteps order=\"Explicit\">\n")
string(APPEND xml "    <installStep name=\"Settings\">\n")
string(APPEND xml "      <optionalFileGroups order=\"Explicit\">\n")
string(APPEND xml "        <group name=\"Camera preset (change any key later in Calveth.ini or with sclvv)\" type=\"SelectExactlyOne\">\n")
string(APPEND xml "          <plugins order=\"Explicit\">\n")
foreach(id IN LISTS CALVETH_PRESETS)
    string(COMPARE EQUAL "${id}" "${CALVETH_RECOMMENDED_PRESET}" recommended)
    calveth_fomod_option(xml "${CALVETH_PRESET_${id}_NAME}" "${CALVETH_PRESET_${id}_DESCRIPTION}" preset ${id} ${recommended})
endforeach()
string(APPEND xml "          </plugins>\n")
string(APPEND xml "        </group>\n")
string(APPEND xml "        <group name=\"Frame rate (${CALVETH_FRAME_RATE_KEY}; change it later in Calveth.ini or with sclvv)\" type=\"SelectExactlyOne\">\n")
string(APPEND xml "          <plugins order=\"Explicit\">\n")
foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
    string(COMPARE EQUAL "${choice}" "${CALVETH_RECOMMENDED_FRAME_RATE}" recommended)
    calveth_fomod_option(xml "${CALVETH_FRAME_RATE_${choice}_NAME}" "${CALVETH_FRAME_RATE_${choice}_DESCRIPTION}"
        ${CALVETH_FRAME_RATE_KEY} ${choice} ${recommended})
endforeach()
string(APPEND xml "          </plugins>\n")
string(APPEND xml "        </group>\n")
string(APPEND xml "      </optionalFileGroups>\n")
string(APPEND xml "    </installStep>\n")
string(APPEND xml "  </installSteps>\n")
string(APPEND xml "  <conditionalFileInstalls>\n")
string(APPEND xml "    <patterns>\n")
foreach(id IN LISTS CALVETH_PRESETS)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        string(APPEND xml "      <pattern>\n")
        string(APPEND xml "        <dependencies operator=\"And\">\n")
        string(APPEND xml "          <flagDependency flag=\"preset\" value=\"${id}\"/>\n")
        string(APPEND xml "          <flagDependency flag=\"${CALVETH_FRAME_RATE_KEY}\" value=\"${choice}\"/>\n")
        string(APPEND xml "        </dependencies>\n")
        string(APPEND xml "        <files>\n")
        string(APPEND xml "          <file source=\"${CALVETH_PRESET_${id}_SOURCE_${choice}}\" destination=\"${CALVETH_PLUGIN_ARCHIVE_DIR}/Calveth.ini\"/>\n")
        string(APPEND xml "        </files>\n")
        string(APPEND xml "      </pattern>\n")
    endforeach()
endforeach()
string(APPEND xml "    </patterns>\n")
string(APPEND xml "  </conditionalFileInstalls>\n")
string(APPEND xml "</config>\n")
file(CONFIGURE OUTPUT ${CALVETH_FOMOD_CONFIG} CONTENT "${xml}" @ONLY NEWLINE_STYLE CRLF)

# --- calveth_presets.h: the same presets for the end-to-end test, each with
# each frame rate choice: its generated file and the value every setting
# takes there. The preselected choice keeps the preset's id; the other adds
# its own.
set(header "// Written by cmake/Fomod.cmake from cmake/Presets.cmake and the settings\n")
string(APPEND header "// table: the installer's presets with each frame rate choice, the Calveth.ini\n")
string(APPEND header "// each pair installs, and the value every setting takes in that file.\n")
string(APPEND header "#pragma once\n\nnamespace calveth_presets {\n\n")
string(APPEND header "struct Values {\n")
foreach(key IN LISTS CALVETH_SETTING_KEYS)
    string(APPEND header "    int ${key};\n")
endforeach()
string(APPEND header "};\n\n")
string(APPEND header "struct Preset {\n")
string(APPEND header "    const char* id;\n")
string(APPEND header "    const char* iniPath;  // the generated file, as the Windows side sees it\n")
string(APPEND header "    bool recommended;     // the preselected preset with the preselected frame rate choice\n")
string(APPEND header "    Values values;\n")
string(APPEND header "};\n\n")
string(APPEND header "inline constexpr Preset kPresets[] = {\n")
foreach(id IN LISTS CALVETH_PRESETS)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        set(name ${id})
        if(NOT choice EQUAL CALVETH_RECOMMENDED_FRAME_RATE)
            string(APPEND name "_${CALVETH_FRAME_RATE_${choice}_ID}")
        endif()
        if(id STREQUAL CALVETH_RECOMMENDED_PRESET AND choice EQUAL CALVETH_RECOMMENDED_FRAME_RATE)
            set(recommended true)
        else()
            set(recommended false)
        endif()
        string(REPLACE ";" ", " values "${CALVETH_PRESET_${id}_VALUES_${choice}}")
        # Wine maps Z: to the root of the build machine.
        string(APPEND header "    {\"${name}\", \"Z:${CALVETH_PRESET_${id}_INI_${choice}}\", ${recommended}, {${values}}},\n")
    endforeach()
endforeach()
string(APPEND header "};\n\n}  // namespace calveth_presets\n")
file(CONFIGURE OUTPUT ${CALVETH_PRESETS_HEADER_DIR}/calveth_presets.h CONTENT "${header}" @ONLY)

# --- calveth_presets.cmake: the same presets for the release checks (CMake
# scripts run by ctest), which include it.
function(calveth_cmake_quoted out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
set(script "# Written by cmake/Fomod.cmake from cmake/Presets.cmake.\n")
string(APPEND script "set(CALVETH_PRESETS \"${CALVETH_PRESETS}\")\n")
string(APPEND script "set(CALVETH_RECOMMENDED_PRESET ${CALVETH_RECOMMENDED_PRESET})\n")
string(APPEND script "set(CALVETH_SHIPPED_INI \"${CALVETH_SHIPPED_INI}\")\n")
string(APPEND script "set(CALVETH_FRAME_RATE_KEY ${CALVETH_FRAME_RATE_KEY})\n")
string(APPEND script "set(CALVETH_FRAME_RATE_CHOICES \"${CALVETH_FRAME_RATE_CHOICES}\")\n")
string(APPEND script "set(CALVETH_RECOMMENDED_FRAME_RATE ${CALVETH_RECOMMENDED_FRAME_RATE})\n")
foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
    foreach(field ID NAME DESCRIPTION)
        calveth_cmake_quoted(value "${CALVETH_FRAME_RATE_${choice}_${field}}")
        string(APPEND script "set(CALVETH_FRAME_RATE_${choice}_${field} ${value})\n")
    endforeach()
endforeach()
foreach(id IN LISTS CALVETH_PRESETS)
    set(fields NAME DESCRIPTION SET)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        list(APPEND fields INI_${choice} SOURCE_${choice})
    endforeach()
    foreach(field IN LISTS fields)
        calveth_cmake_quoted(value "${CALVETH_PRESET_${id}_${field}}")
        string(APPEND script "set(CALVETH_PRESET_${id}_${field} ${value})\n")
    endforeach()
endforeach()
set(CALVETH_PRESETS_SCRIPT ${CALVETH_PRESETS_HEADER_DIR}/calveth_presets.cmake)
file(CONFIGURE OUTPUT ${CALVETH_PRESETS_SCRIPT} CONTENT "${script}" @ONLY)
