#!/usr/bin/env bash
# Settings preview: runs one conversation with the real plugin in the
# simulated game using the settings and scene given, prints the frame table,
# and with --plot FILE.png draws FOV and the angle still to turn over frames.
#
#   scripts/preview.sh --speed 1500 --distance 120 --plot slow.png
#   scripts/preview.sh --help
set -euo pipefail
cd "$(dirname "$0")/.."

plot=""
args=()
while (($# > 0)); do
    if [[ $1 == --plot ]]; then
        [[ $# -ge 2 ]] || { echo "preview: --plot: missing file name" >&2; exit 2; }
        plot=$2
        shift 2
    else
        args+=("$1")
        shift
    fi
done

source scripts/wine-env.sh
preview_exe=${PREVIEW_EXE:-build/mingw/bin/calveth_preview.exe}
if [[ ! -x $preview_exe ]]; then
    scripts/install-deps.sh
    cmake --preset mingw >/dev/null
    cmake --build --preset mingw --target calveth_preview
fi

start_wineserver
trap stop_wineserver EXIT

if [[ -z $plot ]]; then
    wine "$preview_exe" "${args[@]}"
    exit
fi

work=$(mktemp -d)
trap 'stop_wineserver; rm -rf "$work"' EXIT
csv=$work/frames.csv
wine "$preview_exe" "${args[@]}" --csv "$(winepath -w "$csv")"
gnuplot -e "csv='$csv'; png='$plot'; settings='${args[*]:-defaults}'" tools/preview/plot.gp
echo "plot written to $plot"
