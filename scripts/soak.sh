#!/usr/bin/env bash
# The long soak: many conversations (default 10,000) in one game process,
# once through each hook variant, with varied scenes, settings and
# interleavings. Every conversation must end at the game's default FOV in the
# view it started in, and memory and handles must stay flat. The test run
# (ctest) does the same with 300 conversations.
#
# Usage: scripts/soak.sh [conversations] [seed]
# CALVETH_BUILD_DIR picks another build folder (default build/mingw, built here).
set -euo pipefail
cd "$(dirname "$0")/.."

conversations="${1:-10000}"
seed="${2:-20240611}"
source scripts/build-env.sh
ensure_built calveth_e2e
source scripts/wine-env.sh
use_wine_prefix soak

start_wineserver
trap stop_wineserver EXIT

status=0
for variant in CallSite TableSlot; do
    echo "== soak through the ${variant} hook: $conversations conversations, seed $seed"
    # The plugin logs every console change ("  key = value"); only the
    # soak's own lines and the test's verdict are of interest here.
    CALVETH_SOAK_CONVERSATIONS="$conversations" CALVETH_SOAK_SEED="$seed" \
        wine "$build_dir/bin/calveth_e2e.exe" --gtest_filter="HookVariant/Soak.*/$variant" 2>&1 |
        tr -d '\r' | grep -vE '^(  [A-Za-z0-9]+ = -?[0-9]+|Load|Legacy Hook is (not )?used|ConsoleCommand::Register\(\))$' ||
        true
    [[ "${PIPESTATUS[0]}" -eq 0 ]] || status=1
done
exit $status
