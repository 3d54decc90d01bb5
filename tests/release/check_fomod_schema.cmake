# The generated fomod/ModuleConfig.xml against the installer schema, with
# xmllint. The same validation must refuse a few broken copies of the file,
# so a schema that accepts anything cannot pass for a check. fomod/info.xml
# must be well formed and name the project's version.
#
#   cmake -DXMLLINT=... -DSCHEMA=...xsd -DCONFIG=...ModuleConfig.xml
#         -DINFO=...info.xml -DVERSION=x.y.z -DWORK=<scratch folder>
#         -P check_fomod_schema.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var XMLLINT SCHEMA CONFIG INFO VERSION WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

function(validate file result_var output_var)
    execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${file}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

validate(${CONFIG} result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CONFIG} does not validate against ${SCHEMA}:\n${output}")
endif()
message(STATUS "${CONFIG}: valid against ${SCHEMA}")

# case | text in the file | replacement
set(broken_cases
    "group type the schema does not know|type=\"SelectExactlyOne\"|type=\"SelectOne\""
    "file without a source|<file source=|<file from="
    "plugin type the schema does not know|<type name=\"Recommended\"/>|<type name=\"Preselected\"/>"
    "element the schema does not know|<requiredInstallFiles>|<author/><requiredInstallFiles>")
file(READ ${CONFIG} text)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures)
foreach(case IN LISTS broken_cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 what)
    list(GET fields 1 from)
    list(GET fields 2 to)
    string(FIND "${text}" "${from}" at)
    if(at LESS 0)
        list(APPEND failures "${what}: '${from}' is not in the generated file")
        continue()
    endif()
    string(REPLACE "${from}" "${to}" broken "${text}")
    string(MAKE_C_IDENTIFIER "${what}" name)
    file(WRITE ${WORK}/${name}.xml "${broken}")
    # Still well formed: the schema, not the XML parser, must refuse it.
    execute_process(COMMAND ${XMLLINT} --noout ${WORK}/${name}.xml RESULT_VARIABLE result ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        list(APPEND failures "${what}: the broken copy is not even well formed:\n${output}")
        continue()
    endif()
    validate(${WORK}/${name}.xml result output)
    if(result EQUAL 0)
        list(APPEND failures "${what}: accepted")
    else()
        message(STATUS "refused as it should be: ${what}")
    endif()
endforeach()
if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "broken copies of ModuleConfig.xml:\n  ${failures}")
endif()

execute_process(COMMAND ${XMLLINT} --xpath "string(/fomod/Version)" ${INFO}
    RESULT_VARIABLE result OUTPUT_VARIABLE info_version ERROR_VARIABLE output
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${INFO} cannot be read:\n${output}")
endif()
if(NOT info_version STREQUAL VERSION)
    message(FATAL_ERROR "${INFO} names version '${info_version}', the project is ${VERSION}")
endif()
message(STATUS "${INFO}: well formed, version ${info_version}")
