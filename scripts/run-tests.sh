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
ctest --preset mingw "$@"
