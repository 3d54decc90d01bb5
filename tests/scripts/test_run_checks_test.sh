#!/usr/bin/env bash
# The test command's own checks (scripts/test-run-checks.sh) on made-up
# input: which failed tests it runs again, from ctest logs of failures of
# every kind, and which repository folders it refuses.
set -euo pipefail
source "$(dirname "$0")/../../scripts/test-run-checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0
expect_equal() {
    local what="$1" expected="$2" actual="$3"
    if [[ $expected != "$actual" ]]; then
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$what" "$expected" "$actual"
        problems=$((problems + 1))
    fi
}

# One test's record in LastTest.log, as ctest writes it: NUMBER NAME VERDICT,
# the test's output on standard input.
record() {
    local number="$1" name="$2" verdict="$3"
    printf '%s/9 Testing: %s\n%s/9 Test: %s\n' "$number" "$name" "$number" "$name"
    printf 'Command: "/usr/bin/env" "WINEDEBUG=-all" "wine" "calveth_e2e.exe" "--gtest_filter=%s"\n' "$name"
    printf 'Directory: /src/build/mingw/tests\n"%s" start time: Dec 18 10:00 UTC\nOutput:\n' "$name"
    printf -- '----------------------------------------------------------\n'
    cat
    printf '<end of output>\nTest time =   1.25 sec\n'
    printf -- '----------------------------------------------------------\n'
    printf 'Test %s.\n"%s" end time: Dec 18 10:00 UTC\n"%s" time elapsed: 00:00:01\n' "$verdict" "$name" "$name"
    printf -- '----------------------------------------------------------\n\n'
}

# GoogleTest's output of one test that passed, or that failed by its checks.
passed() {
    printf 'Running main() from gtest_main.cc\nNote: Google Test filter = %s\n' "$1"
    printf '[==========] Running 1 test from 1 test suite.\n[ RUN      ] %s\n' "$1"
    printf '[       OK ] %s (12 ms)\n[==========] 1 test from 1 test suite ran. (12 ms total)\n' "$1"
    printf '[  PASSED  ] 1 test.\n'
}
failed_by_a_check() {
    printf '[==========] Running 1 test from 1 test suite.\n[ RUN      ] %s\n' "$1"
    printf 'calveth_meets_itself_test.cpp:80: Failure\nExpected equality of these values:\n'
    printf 'simgame: this test used the work folder Z:\\src\\build\\mingw\\bin\\work\\tests\\0123456789ab\n'
    printf '[  FAILED  ] %s (40 ms)\n[==========] 1 test from 1 test suite ran. (40 ms total)\n' "$1"
    printf '[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] %s\n\n 1 FAILED TEST\n' "$1"
}
ld_so='Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded'"'"' failed!'

{
    record 1 Suite.Passes Passed < <(passed Suite.Passes)
    record 2 Suite.WineDidNotStartIt Failed < <(printf '')
    record 3 Suite.PassedThenLdSoFailedAtExit Failed < <(passed Suite.PassedThenLdSoFailedAtExit; echo "$ld_so")
    record 4 Suite.PassedThenExitedSilentlyWithAnError Failed < <(passed Suite.PassedThenExitedSilentlyWithAnError)
    record 5 Suite.FailedItsCheck Failed < <(failed_by_a_check Suite.FailedItsCheck)
    record 6 Suite.FailedItsCheckThenLdSoFailedAtExit Failed < <(failed_by_a_check Suite.FailedItsCheckThenLdSoFailedAtExit; echo "$ld_so")
    record 7 Suite.CrashedWithinTheTest Failed < <(printf '[ RUN      ] Suite.CrashedWithinTheTest\nwine: Unhandled page fault\n')
    record 8 release.check_of_no_googletest_program Failed < <(printf 'CMake Error at check.cmake:3 (message):\n  wrong\n')
    record 9 Suite.OnlyWhitespace Failed < <(printf '\n  \n')
} >"$work/LastTest.log"
printf '%s\n' 2:Suite.WineDidNotStartIt 3:Suite.PassedThenLdSoFailedAtExit 4:Suite.PassedThenExitedSilentlyWithAnError \
    5:Suite.FailedItsCheck 6:Suite.FailedItsCheckThenLdSoFailedAtExit 7:Suite.CrashedWithinTheTest \
    8:release.check_of_no_googletest_program 9:Suite.OnlyWhitespace >"$work/LastTestsFailed.log"

tab=$'\t'
expect_equal "the failed tests run again, each with why" \
    "2:Suite.WineDidNotStartIt${tab}printed nothing at all (Wine did not start it)
3:Suite.PassedThenLdSoFailedAtExit${tab}passed by its own output, then its process failed on the way out: $ld_so
4:Suite.PassedThenExitedSilentlyWithAnError${tab}passed by its own output, then its process failed on the way out: (nothing printed)
9:Suite.OnlyWhitespace${tab}printed nothing at all (Wine did not start it)" \
    "$(tests_to_run_again "$work/LastTest.log" "$work/LastTestsFailed.log")"

# A test that ctest lists as passed is never run again, whatever it printed.
record 1 Suite.Passes Passed < <(passed Suite.Passes; echo "$ld_so") >"$work/LastTest.log"
: >"$work/LastTestsFailed.log"
expect_equal "nothing to run again when nothing failed" "" \
    "$(tests_to_run_again "$work/LastTest.log" "$work/LastTestsFailed.log")"

# The deepest repository folder the README promises, and one character more.
deepest="/$(printf 'c%.0s' $(seq 2 "$CALVETH_LONGEST_CLONE_FOLDER"))"
expect_equal "the deepest folder is $CALVETH_LONGEST_CLONE_FOLDER characters" "$CALVETH_LONGEST_CLONE_FOLDER" \
    "${#deepest}"
expect_equal "a folder of $CALVETH_LONGEST_CLONE_FOLDER characters is accepted" "accepted" \
    "$(check_clone_folder "$deepest" 2>&1 && echo accepted)"
expect_equal "a folder of $((CALVETH_LONGEST_CLONE_FOLDER + 1)) characters is refused, saying why" \
    "run-tests: the repository's folder is 151 characters long; the tests need one of 150 at most (under Wine the plugin's path would pass Windows' 260 characters): clone it into a shorter folder. The folder: ${deepest}d
refused" \
    "$(check_clone_folder "${deepest}d" 2>&1 || echo refused)"

if ((problems > 0)); then
    echo "$problems checks failed"
    exit 1
fi
echo "all checks passed"
