#!/usr/bin/env bash
# The test command's own checks (scripts/test-run-checks.sh) on made-up
# input: which failed tests it runs again, from ctest's logs of made-up test
# programs that fail in every way, and which repository folders it refuses.
#
#   tests/scripts/test_run_checks_test.sh [cmake [ctest]]
set -euo pipefail
source "$(dirname "$0")/../../scripts/test-run-checks.sh"
cmake=${1:-cmake}
ctest=${2:-ctest}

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

# A ctest project whose tests print what a case printed and end as it ended
# (an exit status, or a crash), run by ctest itself, so that the logs read
# are ctest's own: case_of NAME END [STANDARD ERROR], standard output on
# standard input. The tests are numbered in this order.
project="$work/project"
mkdir -p "$project/printed"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(cases NONE)\nenable_testing()\n' >"$project/CMakeLists.txt"
case_of() {
    local name="$1" end="$2"
    cat >"$project/printed/$name.out"
    printf '%s' "${3:-}" >"$project/printed/$name.err"
    [[ $end == crash ]] && end='kill -SEGV $$' || end="exit $end"
    printf 'add_test(NAME %s COMMAND sh -c "cat printed/%s.out; cat printed/%s.err >&2; %s"\n    WORKING_DIRECTORY %s)\n' \
        "$name" "$name" "$name" "$end" "$project" >>"$project/CMakeLists.txt"
}
passed Suite.Passes | case_of Suite.Passes 0
case_of Suite.WineDidNotStartIt 53 </dev/null
passed Suite.PassedThenLdSoFailedAtExit | case_of Suite.PassedThenLdSoFailedAtExit 127 "$ld_so"
passed Suite.PassedThenCrashedAtExit | case_of Suite.PassedThenCrashedAtExit crash
failed_by_a_check Suite.FailedItsCheck | case_of Suite.FailedItsCheck 1
failed_by_a_check Suite.FailedItsCheckThenLdSoFailedAtExit |
    case_of Suite.FailedItsCheckThenLdSoFailedAtExit 127 "$ld_so"
printf '[ RUN      ] Suite.CrashedWithinTheTest\nwine: Unhandled page fault\n' | case_of Suite.CrashedWithinTheTest crash
printf 'CMake Error at check.cmake:3 (message):\n  wrong\n' | case_of release.check_of_no_googletest_program 1
printf '\n  \n' | case_of Suite.OnlyWhitespace 1
passed Suite.PassesDespiteAMessage | case_of Suite.PassesDespiteAMessage 0 "$ld_so"

"$cmake" -S "$project" -B "$project/build" >/dev/null
(cd "$project/build" && "$ctest" >/dev/null 2>&1) || true
logs="$project/build/Testing/Temporary"

tab=$'\t'
expect_equal "the failed tests run again, each with why" \
    "2:Suite.WineDidNotStartIt${tab}printed nothing at all (Wine did not start it)
3:Suite.PassedThenLdSoFailedAtExit${tab}passed by its own output, then its process failed on the way out: $ld_so
4:Suite.PassedThenCrashedAtExit${tab}passed by its own output, then its process failed on the way out: (nothing printed)
9:Suite.OnlyWhitespace${tab}printed nothing at all (Wine did not start it)" \
    "$(tests_to_run_again "$logs/LastTest.log" "$logs/LastTestsFailed.log")"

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
