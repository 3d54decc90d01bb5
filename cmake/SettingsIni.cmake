# Writes Calveth.ini files from the settings table in src/settings/setting_table.h,
# so that the shipped files never drift from the plugin's own defaults.
#
#   calveth_settings_ini(<output file>
#       [TITLE <first comment line>]
#       [SET <key>=<whole number> ...])
#
# The file holds a short header, then section [Settings] with every key of the
# table in its order, each behind its one-line comment. Keys named in SET take
# the given value instead of the default; a key the table does not know, or a
# value below the key's floor, stops the configuration.

set(CALVETH_SETTING_TABLE ${PROJECT_SOURCE_DIR}/src/settings/setting_table.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CALVETH_SETTING_TABLE})

include(${CMAKE_CURRENT_LIST_DIR}/SettingTable.cmake)
calveth_read_setting_table()

# Every setting's value, in the table's order, into the list <out>: the
# default, or the value a SET <key>=<whole number> gives it. An assignment
# that is not key=number, a key the table does not know or that is set twice,
# a value below the key's floor and a Bool other than 0 or 1 stop the
# configuration; <context> names the caller in the message.
function(calveth_setting_values out context)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "SET")
    foreach(key IN LISTS CALVETH_SETTING_KEYS)
        set(value_${key} ${CALVETH_SETTING_${key}_DEFAULT})
    endforeach()
    set(assigned)
    foreach(assignment IN LISTS ARG_SET)
        if(NOT assignment MATCHES "^([A-Za-z0-9]+)=(-?[0-9]+)$")
            message(FATAL_ERROR "${context}: expected key=number, got '${assignment}'")
        endif()
        set(key ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        if(NOT key IN_LIST CALVETH_SETTING_KEYS)
            message(FATAL_ERROR "${context}: '${key}' is not a setting")
        endif()
        if(key IN_LIST assigned)
            message(FATAL_ERROR "${context}: ${key} is set twice")
        endif()
        set(floor ${CALVETH_SETTING_${key}_FLOOR})
        if(floor MATCHES "^[0-9]+$" AND value LESS floor)
            message(FATAL_ERROR "${context}: ${key}=${value} is below its floor ${floor}")
        endif()
        if(CALVETH_SETTING_${key}_TYPE STREQUAL "Bool" AND NOT value MATCHES "^[01]$")
            message(FATAL_ERROR "${context}: ${key} takes 0 or 1, got ${value}")
        endif()
        list(APPEND assigned ${key})
        set(value_${key} ${value})
    endforeach()
    set(values)
    foreach(key IN LISTS CALVETH_SETTING_KEYS)
        list(APPEND values ${value_${key}})
    endforeach()
    set(${out} ${values} PARENT_SCOPE)
endfunction()

function(calveth_settings_ini output)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TITLE" "SET")
    if(NOT ARG_TITLE)
        set(ARG_TITLE "Calveth - dialogue camera settings.")
    endif()
    calveth_setting_values(values calveth_settings_ini SET ${ARG_SET})

    set(text "; ${ARG_TITLE} Whole numbers only (a fractional part is ignored), the same\n")
    string(APPEND text "; here as in the game console, where you change them with: sclvv <key> <number>\n")
    string(APPEND text "[Settings]\n")
    foreach(key value IN ZIP_LISTS CALVETH_SETTING_KEYS values)
        string(APPEND text "; ${CALVETH_SETTING_${key}_COMMENT}\n")
        string(APPEND text "${key}=${value}\n")
    endforeach()
    string(REPLACE "<semicolon>" ";" text "${text}")
    # Written only when the text changes, so that nothing rebuilds needlessly.
    file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
endfunction()

# --- calveth_settings.h: every setting as the tests see it, so that a test
# that goes over the settings (the console's, the release file's) follows a
# new row of the table without an edit. The simulated game never includes the
# plugin's headers; this is what the build read from the table, as the
# installer's files are.
set(CALVETH_SETTINGS_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
function(calveth_settings_header)
    set(header "// Written by cmake/SettingsIni.cmake from src/settings/setting_table.h: every\n")
    string(APPEND header "// setting in the table's order, with its type, default, floor and who may change it.\n")
    string(APPEND header "#pragma once\n\nnamespace calveth_settings {\n\n")
    string(APPEND header "enum class Type { Bool, Float };\n\n")
    string(APPEND header "struct Setting {\n")
    string(APPEND header "    const char* key;\n")
    string(APPEND header "    Type type;\n")
    string(APPEND header "    int defaultValue;\n")
    string(APPEND header "    bool hasFloor;  // a Float's least value, from the file and from the console\n")
    string(APPEND header "    int floor;\n")
    string(APPEND header "    bool console;   // the console command may change it; else it is read at start-up only\n")
    string(APPEND header "};\n\n")
    string(APPEND header "inline constexpr Setting kSettings[] = {\n")
    foreach(key IN LISTS CALVETH_SETTING_KEYS)
        set(floor ${CALVETH_SETTING_${key}_FLOOR})
        if(floor STREQUAL "kNoFloor")
            set(floor "false, 0")
        elseif(floor MATCHES "^[0-9]+$")
            set(floor "true, ${floor}")
        else()
            message(FATAL_ERROR "setting_table.h: ${key}'s floor is neither kNoFloor nor a whole number: ${floor}")
        endif()
        if(CALVETH_SETTING_${key}_CHANGE STREQUAL "Console")
            set(console true)
        elseif(CALVETH_SETTING_${key}_CHANGE STREQUAL "StartupOnly")
            set(console false)
        else()
            message(FATAL_ERROR "setting_table.h: ${key} is changed by neither Console nor StartupOnly")
        endif()
        string(APPEND header "    {\"${key}\", Type::${CALVETH_SETTING_${key}_TYPE}, ${CALVETH_SETTING_${key}_DEFAULT}, ${floor}, ${console}},\n")
    endforeach()
    string(APPEND header "};\n\n}  // namespace calveth_settings\n")
    file(CONFIGURE OUTPUT ${CALVETH_SETTINGS_HEADER_DIR}/calveth_settings.h CONTENT "${header}" @ONLY)
endfunction()
calveth_settings_header()
