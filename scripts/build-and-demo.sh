#!/usr/bin/env bash
# The main job: builds Calveth.dll, packages the release archive under dist/,
# and shows the plugin at work in the simulated game.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/wine-env.sh

cmake --preset mingw
cmake --build --preset mingw
cpack --preset mingw

start_wineserver
trap stop_wineserver EXIT
# A scripted conversation with the real plugin: the frame table and summary.
wine build/mingw/bin/calveth_preview.exe
