#!/usr/bin/env bash
# The fault and bad-input matrix: runs every case of tests/e2e/fault_matrix*_test.cpp
# (the tests named FaultMatrix*), tests/e2e/other_plugins_test.cpp (OtherPlugin*:
# another plugin's patches) and tests/e2e/calveth_meets_itself_test.cpp (Calveth*), plus the
# console fuzz cases of tests/e2e/console_command_test.cpp, each in its own
# game process, and prints one row per case: case | expected outcome | survived.
# The read-only INI case runs a second time without root's file-permission
# override (Wine running as root writes read-only files otherwise), with a
# Wine server of its own (scripts/wine-without-root-override.sh) so that no
# other Wine program of this user is disturbed.
#
# Exit status: 0 when every case survived with all its checks.
# CALVETH_BUILD_DIR picks another build folder (default build/mingw).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh
ensure_built calveth_e2e
source scripts/wine-env.sh
use_wine_prefix fault-matrix
launcher="$build_dir/bin/calveth_e2e.exe"

start_wineserver
trap stop_wineserver EXIT

# "NonNumericValues" -> "non numeric values"
words() {
    sed -E 's/([a-z])([A-Z0-9])/\1 \2/g; s/([0-9])([A-Z])/\1 \2/g; s/([A-Z])([A-Z][a-z])/\1 \2/g' <<<"$1" |
        tr 'A-Z' 'a-z'
}

# Test names are Group.Case_Expected[/Variant]; parameterised ones carry a
# prefix before the group.
describe() {
    local full="$1" suite test variant="" case expected
    suite="${full%%.*}"
    suite="${suite##*/}"
    test="${full#*.}"
    if [[ "$test" == */* ]]; then
        variant=" (${test##*/})"
        test="${test%%/*}"
    fi
    case="$(words "${suite#FaultMatrix}"): $(words "${test%%_*}")$variant"
    expected="$(words "${test#*_}")"
    printf '%s\t%s\n' "$case" "$expected"
}

failures=0
rows=()

# Runs one case; prints "survived", "survived, but a check failed" or "CRASHED".
run_case() {
    local filter="$1" output rc=0
    output="$(wine "$launcher" --gtest_filter="$filter" 2>&1)" || rc=$?
    if ! grep -q "^\[ RUN      \]" <<<"$output"; then
        echo "NOT FOUND"
    elif [[ $rc -eq 0 ]]; then
        if grep -q "^note:" <<<"$output"; then
            echo "survived (file check: see the run without root's override)"
        else
            echo "survived"
        fi
    elif [[ $rc -eq 1 ]] && grep -q "^\[  FAILED  \]" <<<"$output"; then
        echo "survived, but a check FAILED"
    else
        echo "CRASHED (exit status $rc)"
    fi
}

add_row() {
    rows+=("$1	$2	$3")
    [[ "$3" == survived* && "$3" != *FAILED* ]] || failures=$((failures + 1))
}

list_cases() {
    wine "$launcher" --gtest_list_tests \
        --gtest_filter='FaultMatrix*:*/FaultMatrix*:OtherPlugin*:*/OtherPlugin*:Calveth*:*/Calveth*' |
        tr -d '\r' | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'
}
# Right after a wineserver of the same prefix was stopped, the first Wine
# program can come back empty-handed; a second listing settles it.
mapfile -t cases < <(list_cases)
[[ ${#cases[@]} -gt 0 ]] || mapfile -t cases < <(list_cases)
if [[ ${#cases[@]} -eq 0 ]]; then
    echo "fault-matrix: $launcher lists no fault matrix cases" >&2
    exit 1
fi
for name in "${cases[@]}"; do
    IFS=$'\t' read -r case expected < <(describe "$name")
    add_row "$case" "$expected" "$(run_case "$name")"
done

# The console command's own fuzz cases, written by its tests' author.
add_row "console: random commands, 4000 iterations" "one reply each; settings, file and log as a model predicts" \
    "$(run_case 'ConsoleCommandFuzzTest.RandomCommandsAlwaysGiveOneReplyAndTheRightSettings')"
add_row "console: names of every first character" "only lower-case b and f with a key's tail are settable" \
    "$(run_case 'ConsoleCommandFuzzTest.EveryFirstCharacterIsJudgedByCaseAndLetter')"

# The read-only file once more, as an ordinary user would meet it (the case
# insists there on the file check and the log line).
readonly_result="$(
    scripts/wine-without-root-override.sh "$launcher" --gtest_filter='FaultMatrixIni.ReadOnlyFile_*' >/dev/null 2>&1 &&
        rc=0 || rc=$?
    if [[ $rc -ne 0 ]]; then
        echo "CRASHED OR FAILED (exit status $rc)"
    else
        echo "survived"
    fi
)"
add_row "ini: read only file, without root's override" \
    "console change takes effect in memory and the log names the file" "$readonly_result"

printf '%s\n' "${rows[@]}" | awk -F'\t' '
    { rows[NR] = $0; if (length($1) > w1) w1 = length($1); if (length($2) > w2) w2 = length($2) }
    END {
        fmt = "%-" w1 "s | %-" w2 "s | %s\n"
        printf fmt, "case", "expected", "survived"
        line = sprintf("%" (w1 + w2 + 20) "s", ""); gsub(/ /, "-", line); print line
        for (i = 1; i <= NR; ++i) { split(rows[i], f, "\t"); printf fmt, f[1], f[2], f[3] }
    }'
echo "fault-matrix: ${#rows[@]} cases, $failures not survived"
[[ $failures -eq 0 ]]
