# Reads the settings table, src/settings/setting_table.h, for the build
# (cmake/SettingsIni.cmake) and for the checks that hold the players' texts to
# it (tests/release/check_readme_settings.cmake). Usable in script mode.
#
#   set(CALVETH_SETTING_TABLE <path of setting_table.h>)
#   include(SettingTable.cmake)
#   calveth_read_setting_table()

# Reads the table once into CALVETH_SETTING_KEYS and
# CALVETH_SETTING_<key>_{TYPE,DEFAULT,FLOOR,CHANGE,COMMENT}.
function(calveth_read_setting_table)
    # Comments may hold ";", which a CMake list would split on: carry it as
    # a placeholder until the row is taken apart.
    # The macro's line continuations would escape the list separators.
    file(READ ${CALVETH_SETTING_TABLE} table)
    string(REPLACE "\\\n" "\n" table "${table}")
    string(REPLACE ";" "<semicolon>" table "${table}")
    string(REPLACE "\n" ";" lines "${table}")
    set(keys)
    foreach(row IN LISTS lines)
        if(NOT row MATCHES "^ *X\\(")
            continue()
        endif()
        if(NOT row MATCHES "^ *X\\(([A-Za-z0-9]+), *(Bool|Float), *([0-9]+), *([A-Za-z0-9]+), *([A-Za-z]+), *\"([^\"]*)\"\\)")
            message(FATAL_ERROR "setting_table.h: cannot read the row: ${row}")
        endif()
        set(key ${CMAKE_MATCH_1})
        list(APPEND keys ${key})
        set(CALVETH_SETTING_${key}_TYPE ${CMAKE_MATCH_2} PARENT_SCOPE)
        set(CALVETH_SETTING_${key}_DEFAULT ${CMAKE_MATCH_3} PARENT_SCOPE)
        set(CALVETH_SETTING_${key}_FLOOR ${CMAKE_MATCH_4} PARENT_SCOPE)
        set(CALVETH_SETTING_${key}_CHANGE ${CMAKE_MATCH_5} PARENT_SCOPE)
        set(CALVETH_SETTING_${key}_COMMENT "${CMAKE_MATCH_6}" PARENT_SCOPE)
    endforeach()
    if(NOT keys)
        message(FATAL_ERROR "setting_table.h: no settings found")
    endif()
    set(CALVETH_SETTING_KEYS ${keys} PARENT_SCOPE)
endfunction()
