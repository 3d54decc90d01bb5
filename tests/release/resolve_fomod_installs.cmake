# What a mod manager installs from the release archive, for each combination
# of choices on the installer's page. Builds the archive with cpack into a
# scratch folder, reads fomod/ModuleConfig.xml from it with xmllint, and for
# every preset with every frame rate choice lists the files that would be
# placed (source -> destination): the required files, the chosen options' own
# files, the files other options install whether chosen or not, and the
# conditional installs whose flag conditions the chosen options' flags meet.
# Then checks that
#   - every list is exactly Tarnex/Plugins/Calveth.dll and
#     Tarnex/Plugins/Calveth.ini, and every source is a file of the archive;
#   - the page's two choices are the presets and the frame rate choices of
#     cmake/Presets.cmake, in order, and each combination installs the
#     Calveth.ini generated for it, whose keys hold the defaults with the
#     preset's changes (the Cinematic preset's bEasedMotion=1 among them) and
#     bFrameRateIndependent as chosen, each of those a line of the file;
#   - the preselected options give the settings a manual install gives;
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
# or the lists below would be incomplete: folders, module or type
# dependencies, conditions on anything but flags, nested conditions.
xpath(unmodelled "count(//folder | //moduleDependencies | //visible | //dependencyType | //fileDependency | //gameDependency | //fommDependency | //dependencies//dependencies)")
if(NOT unmodelled EQUAL 0)
    message(FATAL_ERROR "ModuleConfig.xml uses folders, dependencies or conditions other than flags, which this check does not resolve")
endif()
xpath(steps "count(/config/installSteps/installStep)")
xpath(groups "count(//optionalFileGroups/group)")
xpath(exactly_one "count(//optionalFileGroups/group[@type = 'SelectExactlyOne'])")
if(NOT steps EQUAL 1 OR NOT groups EQUAL 2 OR NOT exactly_one EQUAL 2)
    message(FATAL_ERROR "expected one page with two SelectExactlyOne choices; found ${steps} step(s), ${groups} group(s), ${exactly_one} of them SelectExactlyOne")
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

# "name=value" of each flag the node set `flags` sets.
function(flag_pairs out flags)
    xpath(count "count(${flags})")
    set(pairs)
    if(count GREATER 0)
        foreach(i RANGE 1 ${count})
            xpath(name "string((${flags})[${i}]/@name)")
            xpath(value "string((${flags})[${i}])")
            list(APPEND pairs "${name}=${value}")
        endforeach()
    endif()
    set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

# The options of group `g`, checked against what cmake/Presets.cmake defines
# for it: the shown names and descriptions in `names` and `descriptions`
# (";"-lists, in order), and the one flag each sets, `flag`=one of `values`.
# Sets <out>_RECOMMENDED to the positions of the options marked Recommended.
function(check_group out g what names descriptions flag values)
    set(plugins "//optionalFileGroups/group[${g}]/plugins/plugin")
    xpath(options "count(${plugins})")
    list(LENGTH names expected)
    if(NOT options EQUAL expected)
        fail("the ${what} choice offers ${options} options; cmake/Presets.cmake defines ${expected}")
        set(options 0)
    endif()
    set(recommended)
    foreach(k RANGE 1 ${options})
        if(k GREATER options)
            break()
        endif()
        math(EXPR index "${k} - 1")
        list(GET names ${index} expected_name)
        list(GET descriptions ${index} expected_description)
        list(GET values ${index} expected_value)
        set(option "${plugins}[${k}]")
        xpath(name "string(${option}/@name)")
        xpath(description "string(${option}/description)")
        xpath(type "string(${option}/typeDescriptor/type/@name)")
        flag_pairs(flags "${option}/conditionFlags/flag")
        if(NOT name STREQUAL expected_name)
            fail("${what} option ${k} is '${name}'; cmake/Presets.cmake has '${expected_name}' there")
        endif()
        if(NOT description STREQUAL expected_description OR description MATCHES "\n" OR description STREQUAL "")
            fail("${what} option '${name}': description '${description}' is not its one line")
        endif()
        if(NOT flags STREQUAL "${flag}=${expected_value}")
            fail("${what} option '${name}' sets the flags [${flags}], not ${flag}=${expected_value}")
        endif()
        if(type STREQUAL "Recommended")
            list(APPEND recommended ${k})
        elseif(NOT type STREQUAL "Optional")
            fail("${what} option '${name}' has type '${type}'; an option a player may freely pick is Optional")
        endif()
    endforeach()
    set(${out}_RECOMMENDED "${recommended}" PARENT_SCOPE)
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Names and descriptions hold no ";", so they travel as lists.
set(preset_names)
set(preset_descriptions)
foreach(id IN LISTS CALVETH_PRESETS)
    list(APPEND preset_names "${CALVETH_PRESET_${id}_NAME}")
    list(APPEND preset_descriptions "${CALVETH_PRESET_${id}_DESCRIPTION}")
endforeach()
set(choice_names)
set(choice_descriptions)
foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
    list(APPEND choice_names "${CALVETH_FRAME_RATE_${choice}_NAME}")
    list(APPEND choice_descriptions "${CALVETH_FRAME_RATE_${choice}_DESCRIPTION}")
endforeach()
check_group(presets 1 preset "${preset_names}" "${preset_descriptions}" preset "${CALVETH_PRESETS}")
check_group(choices 2 "frame rate" "${choice_names}" "${choice_descriptions}"
    ${CALVETH_FRAME_RATE_KEY} "${CALVETH_FRAME_RATE_CHOICES}")
list(FIND CALVETH_PRESETS ${CALVETH_RECOMMENDED_PRESET} at)
math(EXPR at "${at} + 1")
if(NOT presets_RECOMMENDED STREQUAL at)
    fail("preselected presets: options [${presets_RECOMMENDED}]; expected only ${at} (${CALVETH_RECOMMENDED_PRESET})")
endif()
list(FIND CALVETH_FRAME_RATE_CHOICES ${CALVETH_RECOMMENDED_FRAME_RATE} at)
math(EXPR at "${at} + 1")
if(NOT choices_RECOMMENDED STREQUAL at)
    fail("preselected frame rate choices: options [${choices_RECOMMENDED}]; expected only ${at} (${CALVETH_FRAME_RATE_KEY}=${CALVETH_RECOMMENDED_FRAME_RATE})")
endif()

# The conditional installs: pattern i holds when its flag conditions, joined
# by its operator, are met; pattern_<i>_flags lists them as name=value.
xpath(patterns "count(/config/conditionalFileInstalls/patterns/pattern)")
foreach(i RANGE 1 ${patterns})
    if(i GREATER patterns)
        break()
    endif()
    set(pattern "/config/conditionalFileInstalls/patterns/pattern[${i}]")
    xpath(operator "string(${pattern}/dependencies/@operator)")
    if(operator STREQUAL "")
        set(operator And)
    endif()
    set(pattern_${i}_operator ${operator})
    set(pattern_${i}_flags)
    xpath(conditions "count(${pattern}/dependencies/flagDependency)")
    foreach(c RANGE 1 ${conditions})
        if(c GREATER conditions)
            break()
        endif()
        xpath(flag "string(${pattern}/dependencies/flagDependency[${c}]/@flag)")
        xpath(value "string(${pattern}/dependencies/flagDependency[${c}]/@value)")
        list(APPEND pattern_${i}_flags "${flag}=${value}")
    endforeach()
    file_pairs(pattern_${i}_files "${pattern}/files/file")
endforeach()

# Whether pattern `i` holds with the flags `set_flags` (name=value each).
function(pattern_holds out i set_flags)
    set(met 0)
    set(unmet 0)
    foreach(condition IN LISTS pattern_${i}_flags)
        if(condition IN_LIST set_flags)
            math(EXPR met "${met} + 1")
        else()
            math(EXPR unmet "${unmet} + 1")
        endif()
    endforeach()
    if(pattern_${i}_operator STREQUAL "Or")
        string(COMPARE GREATER ${met} 0 holds)
    else()
        string(COMPARE EQUAL ${unmet} 0 holds)
    endif()
    set(${out} ${holds} PARENT_SCOPE)
endfunction()

# The "key=value" lines of an INI file, in order.
function(settings_lines out file)
    file(STRINGS ${file} lines)
    list(FILTER lines INCLUDE REGEX "^[A-Za-z0-9]+=")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()
settings_lines(manual_settings ${WORK}/archive/${kPluginIni})

# The manual install's lines with `assignments` (key=value each) applied.
function(expected_settings out assignments)
    set(lines)
    foreach(line IN LISTS manual_settings)
        string(REGEX REPLACE "=.*$" "" key "${line}")
        foreach(assignment IN LISTS assignments)
            if(assignment MATCHES "^${key}=")
                set(line "${assignment}")
            endif()
        endforeach()
        list(APPEND lines "${line}")
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

file_pairs(required "/config/requiredInstallFiles/file")
set(all_plugins "//optionalFileGroups/group/plugins/plugin")
set(combinations 0)
foreach(id IN LISTS CALVETH_PRESETS)
    foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
        list(FIND CALVETH_PRESETS ${id} k)
        list(FIND CALVETH_FRAME_RATE_CHOICES ${choice} j)
        math(EXPR k "${k} + 1")
        math(EXPR j "${j} + 1")
        set(chosen_preset "//optionalFileGroups/group[1]/plugins/plugin[${k}]")
        set(chosen_choice "//optionalFileGroups/group[2]/plugins/plugin[${j}]")
        set(combination "'${CALVETH_PRESET_${id}_NAME}' with '${CALVETH_FRAME_RATE_${choice}_NAME}'")

        # The files this combination installs.
        flag_pairs(flags "${chosen_preset}/conditionFlags/flag | ${chosen_choice}/conditionFlags/flag")
        file_pairs(own "${chosen_preset}/files/file | ${chosen_choice}/files/file")
        file_pairs(always "(//optionalFileGroups/group[1]/plugins/plugin[position() != ${k}] | //optionalFileGroups/group[2]/plugins/plugin[position() != ${j}])/files/file[@alwaysInstall = 'true' or @installIfUsable = 'true']")
        set(conditional)
        foreach(i RANGE 1 ${patterns})
            if(i GREATER patterns)
                break()
            endif()
            pattern_holds(holds ${i} "${flags}")
            if(holds)
                list(APPEND conditional ${pattern_${i}_files})
            endif()
        endforeach()
        set(installs ${required} ${own} ${always} ${conditional})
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
                fail("${combination}: ${source} is not in the archive")
            endif()
            if(destination STREQUAL kPluginIni)
                set(installed_ini "${source}")
            endif()
        endforeach()
        string(REPLACE ";" ", " shown "${shown}")
        message(STATUS "${combination}: ${shown}")
        list(SORT destinations)
        if(NOT destinations STREQUAL kInstalled)
            string(REPLACE ";" ", " destinations "${destinations}")
            fail("${combination} installs [${destinations}], not exactly the DLL and the INI in Tarnex/Plugins")
            continue()
        endif()
        if(NOT installed_ini IN_LIST archive_files)
            continue()
        endif()

        # Its Calveth.ini is the file generated for this pair, and holds the
        # defaults with the preset's keys and the frame rate choice.
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/archive/${installed_ini} ${CALVETH_PRESET_${id}_INI_${choice}}
            RESULT_VARIABLE differs)
        if(differs)
            fail("${combination} installs ${installed_ini}, not the file generated for it")
        endif()
        settings_lines(installed ${WORK}/archive/${installed_ini})
        set(promised ${CALVETH_PRESET_${id}_SET} ${CALVETH_FRAME_RATE_KEY}=${choice})
        # Each key the preset and the choice set is a line of the file as
        # they give it (the comparison below keeps only the keys a manual
        # install has, so a key missing from both would slip through it).
        foreach(assignment IN LISTS promised)
            if(NOT assignment IN_LIST installed)
                fail("${combination} installs ${installed_ini} without the line ${assignment}")
            endif()
        endforeach()
        expected_settings(expected "${promised}")
        if(NOT installed STREQUAL expected)
            fail("${combination} installs the settings\n    ${installed}\n  expected\n    ${expected}")
        endif()
        if(id STREQUAL CALVETH_RECOMMENDED_PRESET AND choice EQUAL CALVETH_RECOMMENDED_FRAME_RATE
           AND NOT installed STREQUAL manual_settings)
            fail("the preselected options' settings differ from a manual install's:\n  ${installed}\n  ${manual_settings}")
        endif()
        math(EXPR combinations "${combinations} + 1")
    endforeach()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "the installer in the release archive:\n  ${failures}")
endif()
message(STATUS "each of the ${combinations} combinations installs ${kPluginDll} and its own ${kPluginIni} with the keys it promises; the preselected one gives the defaults")
