#!/usr/bin/env bash
# Builds the plugin, the simulated game and the tests, then runs every test
# under Wine through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/wine-env.sh

cmake --preset mingw
cmake --build --preset mingw

start_wineserver
trap stop_wineserver EXIT
# Now and then Wine fails to start a process at all (no output, exit within
# a few milliseconds), so the test preset runs a failing test once more. The
# tests are deterministic: a real fault fails both runs.
ctest --preset mingw "$@"
