# Every figure a page states of a preview run, against that run. Each figure
# stands right behind a tag (an HTML comment, which the page does not show)
# naming the run's options and the summary line of the preview it is read
# from:
#
#   <!-- preview: --fps 144 --frame-rate-independent 1 | FOV settled after -->0.701 s (101 frames)
#
# The figure is a time with its frames ("0.701 s (101 frames)"), a share
# ("1/21") or a number ("55", compared as a number). No time with its frames
# may stand on the page without a tag, so that a figure the plugin no longer
# gives cannot go unnoticed.
#
#   cmake -DPREVIEW=<exe> -DDOC=<page> -P check_doc_figures.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var PREVIEW DOC)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(tag_pattern "<!-- preview:([^|>]*)\\|([^>]*) -->")
set(figure_pattern "([0-9.]+ s \\([0-9]+ frames?\\)|1/[0-9.]+|[0-9.]+)")
set(timing_pattern "[0-9]+\\.[0-9]+ s \\([0-9]+ frames?\\)")

file(READ ${DOC} text)
string(REGEX MATCHALL "${tag_pattern}${figure_pattern}" claims "${text}")
if(NOT claims)
    message(FATAL_ERROR "${DOC} tags no figure of a preview run")
endif()

# The preview's summary for `args`, run once per set of options.
function(preview_summary args out)
    string(MAKE_C_IDENTIFIER "run${args}" key)
    get_property(known GLOBAL PROPERTY ${key} SET)
    if(NOT known)
        separate_arguments(arguments UNIX_COMMAND "${args}")
        execute_process(
            COMMAND env WINEDEBUG=-all wine ${PREVIEW} ${arguments} --quiet
            RESULT_VARIABLE exit_code
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT exit_code EQUAL 0)
            message(FATAL_ERROR "preview${args} --quiet: exit code ${exit_code}\n${output}")
        endif()
        set_property(GLOBAL PROPERTY ${key} "${output}")
    endif()
    get_property(output GLOBAL PROPERTY ${key})
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

# What the summary line that starts with `label` gives, up to a semicolon.
function(summary_value summary label out)
    string(REPLACE "\n" ";" lines "${summary}")
    foreach(line IN LISTS lines)
        string(FIND "${line}" "${label}" at)
        if(at EQUAL 0)
            string(LENGTH "${label}" length)
            string(SUBSTRING "${line}" ${length} -1 value)
            string(REGEX REPLACE "^:" "" value "${value}")
            string(STRIP "${value}" value)
            string(REGEX REPLACE ";.*$" "" value "${value}")
            set(${out} "${value}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

set(failures)
set(untagged "${text}")
foreach(claim IN LISTS claims)
    string(REGEX MATCH "${tag_pattern}${figure_pattern}" _ "${claim}")
    string(STRIP "${CMAKE_MATCH_1}" args)
    string(STRIP "${CMAKE_MATCH_2}" label)
    set(figure "${CMAKE_MATCH_3}")
    string(REPLACE "${claim}" "" untagged "${untagged}")

    preview_summary(" ${args}" summary)
    summary_value("${summary}" "${label}" value)
    set(run "scripts/preview.sh ${args}")
    if(value STREQUAL "")
        list(APPEND failures "${run}: no summary line '${label}'")
    elseif(figure MATCHES "^[0-9.]+$")
        string(REGEX MATCH "^-?[0-9.]+" number "${value}")
        if(number STREQUAL "" OR NOT figure EQUAL number)
            list(APPEND failures "${run}: '${label}' gives ${value}, the page says ${figure}")
        endif()
    else()
        # The figure whole, or what the value starts with up to a blank.
        string(FIND "${value}" "${figure} " at)
        if(NOT value STREQUAL figure AND NOT at EQUAL 0)
            list(APPEND failures "${run}: '${label}' gives ${value}, the page says ${figure}")
        endif()
    endif()
endforeach()

string(REGEX MATCHALL "${timing_pattern}" bare "${untagged}")
foreach(figure IN LISTS bare)
    list(APPEND failures "'${figure}' stands without a tag naming the run it comes from")
endforeach()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "${DOC} and the preview disagree:\n  ${failures}")
endif()
list(LENGTH claims count)
message(STATUS "${DOC}: each of its ${count} figures is what the preview gives")
