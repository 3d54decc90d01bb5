# The installer's format version as the most used mod manager reads it, from
# fomod/ModuleConfig.xml in the release archive. That manager ignores the
# schema a file may be validated with: it takes the version from the first
# match of kVersionPattern in the file's text (its fourth group), takes 1.0
# when nothing matches, and validates the file against that version's schema,
# which for 1.0 refuses installSteps. The archive's file must read as 5.0, the
# version of the schema in fomod-schema/, and be valid against that schema.
# The same reading must refuse copies whose root does not name 5.0 the
# manager's way, so a reading that finds 5.0 anywhere cannot pass for a check.
#
#   cmake -DCPACK=... -DCPACK_CONFIG=.../CPackConfig.cmake -DXMLLINT=...
#         -DPERL=... -DSCHEMA=...xsd -DWORK=<scratch folder>
#         -P check_fomod_script_version.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/check_helpers.cmake)
require_defined(CPACK CPACK_CONFIG XMLLINT PERL SCHEMA WORK)

set(kRequiredVersion 5.0)
set(kFallbackVersion 1.0)
# The manager's pattern, as its own regular expressions read it: Perl's agree
# on everything it uses (the lazy group, "." short of a line end).
set(kVersionPattern [[xsi:noNamespaceSchemaLocation="[^"]*((XmlScript)|(ModConfig))(.*?).xsd"]])

include(${CMAKE_CURRENT_LIST_DIR}/release_archive.cmake)
build_release_archive(${CPACK} ${CPACK_CONFIG} ${WORK})
set(config ${RELEASE_ARCHIVE_DIR}/fomod/ModuleConfig.xml)
if(NOT EXISTS ${config})
    message(FATAL_ERROR "the archive holds no fomod/ModuleConfig.xml")
endif()

# The version the manager reads from `file`. Perl prints "=" and the fourth
# group on a match (which may be empty), nothing otherwise.
function(script_version out file)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "CALVETH_VERSION_PATTERN=${kVersionPattern}"
            ${PERL} -0777 -ne [[print(/$ENV{CALVETH_VERSION_PATTERN}/ ? "=$4" : "")]] ${file}
        RESULT_VARIABLE result OUTPUT_VARIABLE matched ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "perl could not read ${file}: ${error}")
    endif()
    if(matched MATCHES "^=(.*)$")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} ${kFallbackVersion} PARENT_SCOPE)
    endif()
endfunction()

# Empty when `file` reads as the required version; else why not.
function(version_problem out file)
    script_version(version ${file})
    if(version STREQUAL kRequiredVersion)
        set(${out} "" PARENT_SCOPE)
    else()
        set(${out} "reads as version '${version}', not ${kRequiredVersion}" PARENT_SCOPE)
    endif()
endfunction()

version_problem(problem ${config})
if(problem)
    message(FATAL_ERROR "the archive's ModuleConfig.xml ${problem}")
endif()
schema_problem(problem ${config})
if(problem)
    message(FATAL_ERROR "the archive's ModuleConfig.xml reads as ${kRequiredVersion} but is ${problem}")
endif()
message(STATUS "${config}: version ${kRequiredVersion} as mod managers read it, valid against ${SCHEMA}")

# case | text in the file | replacement
set(kLocation [[xsi:noNamespaceSchemaLocation="http://qconsulting.ca/fo3/ModConfig5.0.xsd"]])
set(kInstanceNamespace [[="http://www.w3.org/2001/XMLSchema-instance"]])
set(failures)
refuse_broken_copies(${config} ${WORK}/copies version_problem failures
    "root without the schema location| ${kLocation}|"
    "schema location in single quotes|${kLocation}|xsi:noNamespaceSchemaLocation='http://qconsulting.ca/fo3/ModConfig5.0.xsd'"
    "schema location of version 1.0|ModConfig5.0.xsd|ModConfig1.0.xsd"
    "schema location under another prefix|xmlns:xsi${kInstanceNamespace} xsi:|xmlns:xs${kInstanceNamespace} xs:")
stop_on_failures("copies of ModuleConfig.xml whose root does not name ${kRequiredVersion}" ${failures})
