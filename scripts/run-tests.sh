#!/usr/bin/env bash
# Builds the plugin, the simulated game and the tests, then runs every test
# under Wine through ctest, in a Wine prefix of the test run's own
# (build/wine/tests), on every core (ctest -j <cores>) unless the options
# say otherwise (-j1 runs one test at a time). Options are passed on to ctest.
#
# ctest lists each test program's tests under Wine before it runs them; a
# listing that fails (a Wine start that took too long on a busy machine) is
# tried once more, and the script says so.
#
# A failing test is run once more only when its process printed nothing at
# all: now and then Wine fails to start a process (no output, exit within a
# few milliseconds). A test that ran and failed fails the run, even if it
# would pass a second time. The last lines say how many tests were run again
# and why, then "run-tests: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."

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

# The failed tests of the last ctest run whose process printed nothing, as
# lines of LastTestsFailed.log ("number:name").
failed_without_output() {
    local silent
    silent=$(awk '
        /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, " Test: ") + 7) }
        /^Output:$/ { getline; reading = 1; text = ""; next }
        reading && /^<end of output>$/ {
            reading = 0
            if (text ~ /^[[:space:]]*$/) print name
            next
        }
        reading { text = text $0 }
    ' "$testing/LastTest.log")
    [[ -n $silent ]] || return 0
    awk -F: 'NR == FNR { silent[$0] = 1; next } { name = substr($0, index($0, ":") + 1) } name in silent' \
        <(printf '%s\n' "$silent") "$testing/LastTestsFailed.log"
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
    mapfile -t rerun < <(failed_without_output)
fi
if ((${#rerun[@]} == 0)); then
    echo "run-tests: 0 tests run again (only a test whose process printed nothing at all, as when Wine fails" \
        "to start it, is run again; ${failed} failed with output of their own)"
else
    echo "run-tests: ${#rerun[@]} of ${failed} failed tests run again: their processes printed nothing at all," \
        "as when Wine fails to start a process:"
    printf '  %s\n' "${rerun[@]#*:}"
    # ctest --rerun-failed runs what LastTestsFailed.log lists: only these.
    printf '%s\n' "${rerun[@]}" >"$testing/LastTestsFailed.log"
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
