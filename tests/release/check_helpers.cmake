# What the release checks (CMake scripts run by ctest) share.
#
#   include(check_helpers.cmake)
#   require_defined(<var>...)
#   schema_problem(<out> <xml file>)
#   refuse_broken_copies(<xml file> <scratch folder> <check function> <failures var> <case>...)
#   stop_on_failures(<title> <failure>...)

# Stops the script unless every named variable was given (-D<var>=...).
function(require_defined)
    foreach(var IN LISTS ARGN)
        if(NOT DEFINED ${var})
            message(FATAL_ERROR "${var} is not set")
        endif()
    endforeach()
endfunction()

# Empty when <xml file> is valid against the schema ${SCHEMA} (xmllint,
# ${XMLLINT}); else what xmllint says.
function(schema_problem out file)
    execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${file}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        set(${out} "" PARENT_SCOPE)
    else()
        string(STRIP "${output}" output)
        set(${out} "not valid against ${SCHEMA}:\n${output}" PARENT_SCOPE)
    endif()
endfunction()

# A check that accepts anything passes for one; so each check must also
# refuse broken copies of the file it accepts. Each case is
# "what|text in the file|replacement": the copy, with every such text
# replaced, is written to <scratch folder>/<what>.xml and must still be well
# formed (xmllint, ${XMLLINT}), so that the check and not the XML parser
# refuses it. <check function>(<out> <file>) must then set <out> to why it
# refuses the copy. Every case that is not so refused is appended to
# <failures var>.
function(refuse_broken_copies file work check failures_var)
    set(failures ${${failures_var}})
    file(READ ${file} text)
    file(MAKE_DIRECTORY ${work})
    foreach(case IN LISTS ARGN)
        string(REPLACE "|" ";" fields "${case}")
        list(GET fields 0 what)
        list(GET fields 1 from)
        list(GET fields 2 to)
        string(FIND "${text}" "${from}" at)
        if(at LESS 0)
            list(APPEND failures "${what}: '${from}' is not in ${file}")
            continue()
        endif()
        string(REPLACE "${from}" "${to}" broken "${text}")
        string(MAKE_C_IDENTIFIER "${what}" name)
        set(copy ${work}/${name}.xml)
        file(WRITE ${copy} "${broken}")
        execute_process(COMMAND ${XMLLINT} --noout ${copy} RESULT_VARIABLE result ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            list(APPEND failures "${what}: the broken copy is not even well formed:\n${output}")
            continue()
        endif()
        cmake_language(CALL ${check} problem ${copy})
        if(problem)
            message(STATUS "refused as it should be: ${what} (${problem})")
        else()
            list(APPEND failures "${what}: accepted")
        endif()
    endforeach()
    set(${failures_var} "${failures}" PARENT_SCOPE)
endfunction()

# Stops the script with <title> and one line per failure, if there are any.
function(stop_on_failures title)
    if(ARGN)
        string(REPLACE ";" "\n  " text "${ARGN}")
        message(FATAL_ERROR "${title}:\n  ${text}")
    endif()
endfunction()
