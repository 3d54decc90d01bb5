#!/usr/bin/env bash
# Builds the plugin, the simulated game and the tests, then runs every test
# under Wine through ctest, in a Wine prefix of the test run's own
# (build/wine/tests), on every core (ctest -j <cores>) unless the options
# say otherwise (-j1 runs one test at a time). Options are passed on to ctest.
#
# The repository's folder may be 150 characters long at most (the script
# stops at once, saying so, past that): see scripts/test-run-checks.sh.
#
# ctest lists each test program's tests under Wine before it runs them; a
# listing that fails (a Wine start that took too long on a busy machine) is
# tried once more, and the script says so.
#
# A failing test is run once more only when Wine failed it, not the test
# itself (scripts/test-run-checks.sh, tests_to_run_again): when its process
# printed nothing at all (Wine failed to start it), or when GoogleTest's
# output says the test passed and the process failed only after that, on
# its way out (Wine's "Inconsistency detected by ld.so: dl-fini.c" assertion,
# or another crash or hang at exit). A test that failed by its own checks
# fails the run, even if it would pass a second time. The last lines say
# which tests were run again and why, then "run-tests: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-run-checks.sh
check_clone_folder "$(pwd)" || exit 2

scripts/install-deps.sh
source scripts/wine-env.sh
use_wine_prefix tests

cmake --preset mingw
cmake --build --preset mingw

start_wineserver
trap stop_wineserver EXIT

testing=build/mingw/Testing/Temporary
first_run=$(mktemp)
trap 'stop_wineserver; rm -f "$first_run"' EXIT

# "P% tests passed, F tests failed out of T" -> "F T"
summary_of() {
    sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -n 1
}

# Lists the tests (ctest -N), which makes ctest list each test program's tests
# when they changed; true when every listing worked.
list_tests() {
    ctest --preset mingw -N >"$first_run" 2>&1 && ! grep -q 'Error running test executable' "$first_run"
}
if ! list_tests; then
    echo "run-tests: listing the tests failed; listing once more:" >&2
    grep -A3 'Error running test executable' "$first_run" >&2 || tail -n 20 "$first_run" >&2
    if ! list_tests; then
        echo "run-tests: listing the tests failed again:" >&2
        cat "$first_run" >&2
        exit 1
    fi
    echo "run-tests: the second listing worked" >&2
fi

# Every core, unless the options or CTEST_PARALLEL_LEVEL name a number of jobs.
jobs=(--parallel "$(nproc)")
for option in "$@"; do
    [[ $option == -j* || $option == --parallel* ]] && jobs=()
done
[[ -n ${CTEST_PARALLEL_LEVEL:-} ]] && jobs=()

status=0
ctest --preset mingw "${jobs[@]}" "$@" 2>&1 | tee "$first_run" || status=${PIPESTATUS[0]}
read -r failed total < <(summary_of "$first_run") || true
if [[ -z ${total:-} ]]; then
    echo "run-tests: ctest ran no tests to the end (exit status $status)" >&2
    exit $((status == 0 ? 1 : status))
fi

rerun=()
if ((failed > 0)); then
    mapfile -t rerun < <(tests_to_run_again "$testing/LastTest.log" "$testing/LastTestsFailed.log")
fi
if ((${#rerun[@]} == 0)); then
    echo "run-tests: 0 tests run again (only a test Wine failed is run again: one whose process printed nothing" \
        "at all, or that passed by its own output and failed only in its process's exit; ${failed} failed" \
        "by their own checks)"
else
    echo "run-tests: ${#rerun[@]} of ${failed} failed tests run again, as Wine failed them, not their own checks:"
    printf '%s\n' "${rerun[@]}" | awk -F'\t' '{ print "  " substr($1, index($1, ":") + 1) ": " $2 }'
    # ctest --rerun-failed runs what LastTestsFailed.log lists: only these.
    printf '%s\n' "${rerun[@]%%$'\t'*}" >"$testing/LastTestsFailed.log"
    second_run="$first_run.again"
    ctest --preset mingw "${jobs[@]}" "$@" --rerun-failed 2>&1 | tee "$second_run" || true
    read -r failed_again _ < <(summary_of "$second_run") || failed_again=${#rerun[@]}
    rm -f "$second_run"
    echo "run-tests: of the ${#rerun[@]} tests run again, $((${#rerun[@]} - failed_again)) passed and" \
        "${failed_again} failed"
    failed=$((failed - ${#rerun[@]} + failed_again))
fi
echo "run-tests: $((total - failed)) passed, ${failed} failed"
((failed == 0))
