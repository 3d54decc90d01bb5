# readme_settings.h: the settings as the players' README states them, for the
# reference model of the camera. The model holds the plugin to what players
# are promised, so it reads the promise (the README's settings table and the
# camera's FOV range), never the plugin's own table: a default, a floor or a
# start-up key changed in src/settings/setting_table.h alone then shows in the
# random episodes.
#
# From each row "| `<key>` | <default> | <meaning> |" of the table under
# "### Settings": the key, its default, its floor ("Values below <n> ... count
# as <n>", or "below <n>" where the row says so) and whether it is read at
# start-up only ("start-up"); from "The camera takes a field of view of <a> to
# <b> degrees" the range every FOV value Calveth writes is taken within.
#
#   calveth_readme_settings_header(<README.md> <output folder>)

# The README's settings table as "<key>|<default>|<meaning>" items, in its
# order, from the README's text. Semicolons and brackets, which CMake's lists
# treat specially, are carried as placeholders. (The release check of the
# players' texts reads the table the same way.)
function(calveth_readme_setting_rows out readme)
    string(REPLACE ";" "<semicolon>" readme "${readme}")
    string(REPLACE "[" "<open>" readme "${readme}")
    string(REPLACE "]" "<close>" readme "${readme}")
    string(FIND "${readme}" "\n### Settings\n" start)
    if(start LESS 0)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    string(SUBSTRING "${readme}" ${start} -1 section)
    string(SUBSTRING "${section}" 1 -1 section)
    string(FIND "${section}" "\n#" end)
    string(SUBSTRING "${section}" 0 ${end} section)
    string(REGEX MATCHALL "\n\\| `[A-Za-z0-9]+` \\| [^|\n]* \\| [^\n]*" lines "${section}")
    set(rows)
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^\n\\| `([A-Za-z0-9]+)` \\| ([^|\n]*) \\| (.*) \\|$" _ "${line}")
        string(STRIP "${CMAKE_MATCH_2}" default)
        list(APPEND rows "${CMAKE_MATCH_1}|${default}|${CMAKE_MATCH_3}")
    endforeach()
    set(${out} ${rows} PARENT_SCOPE)
endfunction()

function(calveth_readme_settings_header readme outdir)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
    file(READ ${readme} text)
    calveth_readme_setting_rows(table "${text}")
    if(NOT table)
        message(FATAL_ERROR "${readme}: no rows in the settings table under '### Settings'")
    endif()
    set(rows "")
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 key)
        list(GET fields 1 default)
        list(GET fields 2 meaning)
        if(NOT default MATCHES "^-?[0-9]+$")
            message(FATAL_ERROR "${readme}: ${key}'s default '${default}' is no whole number")
        endif()
        set(floor "false, 0")
        if(meaning MATCHES "[Vv]alues below (-?[0-9]+)")
            set(floor "true, ${CMAKE_MATCH_1}")
        endif()
        set(console true)
        if(meaning MATCHES "start-up")
            set(console false)
        endif()
        string(APPEND rows "    {\"${key}\", ${default}, ${floor}, ${console}},\n")
    endforeach()
    if(NOT text MATCHES "The camera takes a field of view of ([0-9]+) to ([0-9]+)[ \n]degrees")
        message(FATAL_ERROR "${readme}: no 'The camera takes a field of view of <a> to <b> degrees'")
    endif()
    set(lowest ${CMAKE_MATCH_1})
    set(highest ${CMAKE_MATCH_2})

    set(header "// Written by tests/simgame/ReadmeSettings.cmake from README.md: the settings\n")
    string(APPEND header "// table players read, row by row, and the FOV range of the camera.\n")
    string(APPEND header "#pragma once\n\nnamespace readme_settings {\n\n")
    string(APPEND header "struct Setting {\n")
    string(APPEND header "    const char* key;\n")
    string(APPEND header "    int defaultValue;\n")
    string(APPEND header "    bool hasFloor;  // \"Values below <floor> ... count as <floor>\"\n")
    string(APPEND header "    int floor;\n")
    string(APPEND header "    bool console;   // false: the row says it is read at start-up only\n")
    string(APPEND header "};\n\n")
    string(APPEND header "inline constexpr Setting kSettings[] = {\n${rows}};\n\n")
    string(APPEND header "// \"The camera takes a field of view of ${lowest} to ${highest} degrees\"\n")
    string(APPEND header "inline constexpr float kLowestFov = ${lowest}.0f;\n")
    string(APPEND header "inline constexpr float kHighestFov = ${highest}.0f;\n\n")
    string(APPEND header "}  // namespace readme_settings\n")
    file(CONFIGURE OUTPUT ${outdir}/readme_settings.h CONTENT "${header}" @ONLY)
endfunction()
