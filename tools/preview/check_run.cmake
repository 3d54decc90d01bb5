# Runs the preview with ARGS under Wine and checks its exit code and output:
#   cmake -DPREVIEW=<exe> -DARGS=<;-list> -DEXPECT_EXIT=<n> -DEXPECT_OUTPUT=<regex> -P check_run.cmake
execute_process(
    COMMAND env WINEDEBUG=-all wine ${PREVIEW} ${ARGS}
    RESULT_VARIABLE exit_code
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT exit_code STREQUAL EXPECT_EXIT)
    message(FATAL_ERROR "exit code ${exit_code}, expected ${EXPECT_EXIT}\n${output}")
endif()
if(NOT output MATCHES "${EXPECT_OUTPUT}")
    message(FATAL_ERROR "output does not match '${EXPECT_OUTPUT}':\n${output}")
endif()
