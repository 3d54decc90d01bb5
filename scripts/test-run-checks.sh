# Sourced by scripts/run-tests.sh (and its test,
# tests/scripts/test_run_checks_test.sh): the checks the test command makes
# before and after ctest.

# The deepest clone folder the tests are made for, in characters. Each test's
# work folder (bin/work/tests/<12-digit id>, tests/simgame/sim_host.cpp) puts
# the plugin's Calveth.ini 54 characters below the repository's folder on
# Windows' side (Z: and the folder in front); Windows' paths end at 259.
# The margin is for files the tests keep beside it, and is what the README
# promises.
CALVETH_LONGEST_CLONE_FOLDER=150

# check_clone_folder FOLDER
#
# True when FOLDER (the repository's absolute path) is short enough; else
# says why on standard error, and what to do, and is false.
check_clone_folder() {
    local folder="$1"
    if ((${#folder} > CALVETH_LONGEST_CLONE_FOLDER)); then
        echo "run-tests: the repository's folder is ${#folder} characters long; the tests need one of" \
            "${CALVETH_LONGEST_CLONE_FOLDER} at most (under Wine the plugin's path would pass Windows' 260" \
            "characters): clone it into a shorter folder. The folder: $folder" >&2
        return 1
    fi
}

# tests_to_run_again LAST_TEST_LOG LAST_TESTS_FAILED_LOG
#
# Of the failed tests (LastTestsFailed.log: "number:name"), those whose
# failure was Wine's, not the test's, as lines "number:name<TAB>why", from
# what each test's process printed (LastTest.log):
#
# - nothing at all: Wine failed to start the program (it exits within a
#   few milliseconds, printing nothing);
# - GoogleTest's summary that the test passed ("[  PASSED  ]") and no
#   "[  FAILED  ]" line: the test ran to its end and passed, so the failure
#   came after it, in the process's exit (Wine's ld.so assertion in _dl_fini,
#   a crash or hang while the process ends). The launcher returns what the
#   test run returned, so a process that ends normally after that summary
#   exits with 0. "why" quotes the first line printed after the summary.
#
# A test that failed by its own checks prints "[  FAILED  ]" (GoogleTest's
# summary of a failed run has it even when the process died afterwards);
# one that crashed or hung within the test never reaches the summary: neither
# is run again. Tests of no GoogleTest program (the release checks) are run
# again only when they printed nothing.
tests_to_run_again() {
    local last_test_log="$1" failed_log="$2"
    local judged
    judged=$(awk '
        function judge() {
            if (text ~ /^[[:space:]]*$/) {
                print name "\tprinted nothing at all (Wine did not start it)"
            } else if (passed && !failed) {
                print name "\tpassed by its own output, then its process failed on the way out: " after
            }
        }
        /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, " Test: ") + 7) }
        /^Output:$/ { getline; reading = 1; text = ""; passed = 0; failed = 0; after = "(nothing printed)"; next }
        reading && /^<end of output>$/ { reading = 0; judge(); next }
        reading {
            text = text $0
            if (/^\[  FAILED  \]/) failed = 1
            else if (/^\[  PASSED  \]/) passed = 1
            else if (passed && after == "(nothing printed)" && $0 !~ /^[[:space:]]*$/) after = $0
        }
    ' "$last_test_log")
    [[ -n $judged ]] || return 0
    awk -F'\t' '
        NR == FNR { why[$1] = $2; next }
        { name = substr($0, index($0, ":") + 1) }
        name in why { print $0 "\t" why[name] }
    ' <(printf '%s\n' "$judged") "$failed_log"
}
