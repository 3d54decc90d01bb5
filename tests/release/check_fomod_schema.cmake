# The generated fomod/ModuleConfig.xml against the installer schema, with
# xmllint. The same validation must refuse a few broken copies of the file,
# so a schema that accepts anything cannot pass for a check. fomod/info.xml
# must be well formed and give the name, author, version and description a
# mod manager shows, the name and version the project's.
#
#   cmake -DXMLLINT=... -DSCHEMA=...xsd -DCONFIG=...ModuleConfig.xml
#         -DINFO=...info.xml -DNAME=<project> -DVERSION=x.y.z -DWORK=<scratch folder>
#         -P check_fomod_schema.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
require_defined(XMLLINT SCHEMA CONFIG INFO NAME VERSION WORK)

schema_problem(problem ${CONFIG})
if(problem)
    message(FATAL_ERROR "${CONFIG} is ${problem}")
endif()
message(STATUS "${CONFIG}: valid against ${SCHEMA}")

file(REMOVE_RECURSE ${WORK})
set(failures)
# case | text in the file | replacement
refuse_broken_copies(${CONFIG} ${WORK} schema_problem failures
    "group type the schema does not know|type=\"SelectExactlyOne\"|type=\"SelectOne\""
    "file without a source|<file source=|<file from="
    "plugin type the schema does not know|<type name=\"Recommended\"/>|<type name=\"Preselected\"/>"
    "element the schema does not know|<requiredInstallFiles>|<author/><requiredInstallFiles>")
stop_on_failures("broken copies of ModuleConfig.xml" ${failures})

# The fields of fomod/info.xml that mod managers show in their list of mods:
# each present, on one line, and the name and version the project's.
set(failures)
foreach(field IN ITEMS Name Author Version Description)
    execute_process(COMMAND ${XMLLINT} --xpath "string(/fomod/${field})" ${INFO}
        RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE output
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${INFO} cannot be read:\n${output}")
    endif()
    if(value STREQUAL "" OR value MATCHES "\n")
        list(APPEND failures "${field} is '${value}', not one line of text")
    endif()
    set(info_${field} "${value}")
endforeach()
if(NOT info_Name STREQUAL NAME)
    list(APPEND failures "names the mod '${info_Name}', the project is ${NAME}")
endif()
if(NOT info_Version STREQUAL VERSION)
    list(APPEND failures "names version '${info_Version}', the project is ${VERSION}")
endif()
stop_on_failures(${INFO} ${failures})
message(STATUS "${INFO}: ${info_Name} ${info_Version} by ${info_Author}: ${info_Description}")
