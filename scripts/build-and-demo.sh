#!/usr/bin/env bash
# The main job: builds Calveth.dll, packages the release archive under dist/,
# and shows the plugin at work in the simulated game. It builds only what it
# shows; scripts/run-tests.sh builds the tests and the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/wine-env.sh
use_wine_prefix demo

cmake --preset mingw
# The plugin, and the preview (the simulated game around the plugin) for the demo.
cmake --build --preset mingw --target Calveth calveth_preview
cpack --preset mingw

# The installer page in the archive a player gets must be one a mod manager
# accepts: valid against the installer schema kept in the repository.
archive=dist/$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' build/mingw/CPackConfig.cmake).zip
schema=tests/release/fomod-schema/ModuleConfig.xsd
unpacked=$(mktemp -d)
if (cd "$unpacked" && cmake -E tar xf "$OLDPWD/$archive" fomod/ModuleConfig.xml) &&
    report=$(xmllint --noout --schema "$schema" "$unpacked/fomod/ModuleConfig.xml" 2>&1); then
    rm -rf "$unpacked"
    echo "$archive: fomod/ModuleConfig.xml is valid against $schema"
else
    rm -rf "$unpacked"
    echo "$archive: fomod/ModuleConfig.xml is missing or not valid against $schema:" >&2
    echo "${report:-}" >&2
    exit 1
fi

start_wineserver
trap stop_wineserver EXIT
# A scripted conversation with the real plugin: the frame table and summary.
wine build/mingw/bin/calveth_preview.exe
