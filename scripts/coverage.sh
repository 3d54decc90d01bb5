#!/usr/bin/env bash
# Which lines and branches of the plugin's code (src/) the test suite runs.
#
#   scripts/coverage.sh [ctest options...]
#
# Builds build/coverage (the coverage preset: the mingw build, optimised as
# the plugin ships, with gcov's counters in the plugin's code only), runs the
# tests at the default image base (the tests through the other launchers run
# the same code at another address) on every core, in a Wine prefix of its own,
# and writes a gcovr report: build/coverage/report/index.html, one page per
# file of src/ with each line's count, and a summary line at the end (the one
# docs/evidence.md quotes). gcovr comes from Debian's package, installed when
# missing. Each Windows process writes its counts into the build tree as it
# ends (a few seconds a process), so the run takes longer than the test
# command's. A test that fails is reported and counted like any other; the
# exit status is 1 then.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if ! command -v gcovr >/dev/null 2>&1; then
    echo "coverage: installing gcovr"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends gcovr
fi
source scripts/wine-env.sh
use_wine_prefix coverage

build=build/coverage
cmake --preset coverage
cmake --build --preset coverage
# Counts of an earlier run would add up with this one's.
find "$build" -name '*.gcda' -delete

start_wineserver
trap stop_wineserver EXIT
status=0
ctest --preset coverage --parallel "$(nproc)" --exclude-regex '^(highbase|no_root_override)\.' "$@" ||
    status=$?
stop_wineserver
trap - EXIT

report=$build/report
rm -rf "$report"
mkdir -p "$report"
# The counts were made by mingw's gcc, so its gcov reads them.
gcovr --root . --filter 'src/' --object-directory "$build" \
    --gcov-executable x86_64-w64-mingw32-gcov-posix \
    --exclude-throw-branches \
    --html-details "$report/index.html" --txt "$report/files.txt" \
    --print-summary | tee "$report/summary.txt"
echo "coverage: the report is $report/index.html (each file of src/, with the count of every line);" \
    "lines never run: $report/files.txt"
exit "$status"
