#!/usr/bin/env bash
# The hook-path benchmark: the game's camera update unpatched, through the
# plugin's hooks (idle, turning toward a speaker per frame and in time, each
# with bEasedMotion off and on by turns, the table-slot variant), and through
# the least hook of the same design; start-up time and the plugin's
# allocation calls over 100,000 camera updates. Prints a table and one summary line starting with "bench:". Not
# part of the test run: it asserts nothing.
#
# Arguments go to the benchmark (e.g. --processes=9). Figures drift with the
# machine's load, which is printed before and after; ratios within one run
# hold better than absolute figures. CALVETH_BUILD_DIR picks another build
# folder (default build/mingw, built here).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-env.sh
ensure_built calveth_bench
source scripts/wine-env.sh
use_wine_prefix bench

start_wineserver
trap stop_wineserver EXIT

# The benchmark's own output ends with its summary line; the load it ran
# under is printed first, so that the summary stays the last line.
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
report="$(wine "$build_dir/bin/calveth_bench.exe" "$@")"
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
echo "$report"
