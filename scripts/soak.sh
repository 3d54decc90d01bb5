#!/usr/bin/env bash
# The long soak: many conversations (default 10,000) in one game process,
# once through each hook variant, with varied scenes, settings and
# interleavings. Every conversation must end at the game's default FOV in the
# view it started in, and memory and handles must stay flat. The test run
# (ctest) does the same with 300 conversations.
#
# Then many random episodes (default 3,000 per test and hook variant) from a
# fresh seed, checked against the invariants of
# tests/e2e/random_episodes_test.cpp (the test run plays a fixed set of
# seeds): the seeds are printed, and a failing one is replayed with
# CALVETH_EPISODE_SEED=<seed> (see the failure's last line).
#
# Last, the whole test suite once in a shuffled order (ctest's
# --schedule-random, through scripts/run-tests.sh and its Wine prefix): every
# test must set up the folders and files it needs itself, and pass whatever
# ran before it. CALVETH_SOAK_SHUFFLED=0 leaves this out.
#
# Usage: scripts/soak.sh [conversations] [seed] [episodes] [first episode seed]
# CALVETH_BUILD_DIR picks another build folder (default build/mingw, built here).
set -euo pipefail
cd "$(dirname "$0")/.."

conversations="${1:-10000}"
seed="${2:-20240611}"
episodes="${3:-3000}"
first_episode_seed="${4:-$((SRANDOM % 4000000000 + 1))}"
source scripts/build-env.sh
ensure_built calveth_e2e
source scripts/wine-env.sh
use_wine_prefix soak

start_wineserver
trap stop_wineserver EXIT

# Runs the tests `filter` names, printing the tests' own lines and verdict:
# the plugin logs every console change ("  key = value") and its start.
run_test() {
    wine "$build_dir/bin/calveth_e2e.exe" --gtest_filter="$1" 2>&1 | tr -d '\r' |
        grep -vE '^(  [A-Za-z0-9]+ = -?[0-9]+|Load|Legacy Hook is (not )?used|ConsoleCommand::Register\(\))$' || true
    [[ "${PIPESTATUS[0]}" -eq 0 ]]
}

status=0
for variant in CallSite TableSlot; do
    echo "== soak through the ${variant} hook: $conversations conversations, seed $seed"
    CALVETH_SOAK_CONVERSATIONS="$conversations" CALVETH_SOAK_SEED="$seed" \
        run_test "HookVariant/Soak.*/$variant" || status=1
done
echo "== random episodes: $episodes per test and hook variant, seeds $first_episode_seed to" \
    "$((first_episode_seed + episodes - 1))"
for test in EveryUpdateHoldsTheInvariants AtSixtyHertzTheCameraIsTheSameInTimeAsPerUpdate; do
    for variant in CallSite TableSlot; do
        echo "== $test through the ${variant} hook"
        CALVETH_EPISODES="$episodes" CALVETH_EPISODE_FIRST_SEED="$first_episode_seed" \
            run_test "HookVariant/RandomEpisodes.$test/$variant" || status=1
    done
done
if [[ "${CALVETH_SOAK_SHUFFLED:-1}" != 0 ]]; then
    stop_wineserver
    trap - EXIT
    echo "== the whole test suite in a shuffled order (ctest --schedule-random)"
    scripts/run-tests.sh --schedule-random || status=1
fi
exit $status
