#!/usr/bin/env bash
# Settings preview: runs one conversation with the real plugin in the
# simulated game using the settings and scene given, prints the frame table,
# and with --plot FILE.png draws FOV and the angle still to turn over time.
# With --compare-frame-rates R1,R2,... (and --plot) it runs the same
# conversation at each frame rate with bFrameRateIndependent off and on,
# prints each run's summary and draws them all in one plot. With
# --compare-eased (and --plot) it runs the same conversation with
# bEasedMotion off and on and draws both in one plot.
#
#   scripts/preview.sh --speed 1500 --distance 120 --plot slow.png
#   scripts/preview.sh --compare-frame-rates 60,144 --plot rates.png
#   scripts/preview.sh --speed 1400 --compare-eased --plot eased.png
#   scripts/preview.sh --help
set -euo pipefail
cd "$(dirname "$0")/.."

plot=""
compare=""
compare_eased=0
args=()
while (($# > 0)); do
    if [[ $1 == --compare-eased ]]; then
        compare_eased=1
        shift
    elif [[ $1 == --plot || $1 == --compare-frame-rates ]]; then
        [[ $# -ge 2 ]] || { echo "preview: $1: missing value" >&2; exit 2; }
        if [[ $1 == --plot ]]; then plot=$2; else compare=$2; fi
        shift 2
    else
        args+=("$1")
        shift
    fi
done
if [[ -n $compare && -z $plot ]]; then
    echo "preview: --compare-frame-rates draws a plot: give --plot FILE.png too" >&2
    exit 2
fi
if ((compare_eased)) && [[ -z $plot ]]; then
    echo "preview: --compare-eased draws a plot: give --plot FILE.png too" >&2
    exit 2
fi
if ((compare_eased)) && [[ -n $compare ]]; then
    echo "preview: --compare-eased and --compare-frame-rates draw different plots: give one of them" >&2
    exit 2
fi

source scripts/wine-env.sh
use_wine_prefix preview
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
if ((compare_eased)); then
    # One run with bEasedMotion off and one with it on, each into <setting>.csv.
    for eased in 0 1; do
        wine "$preview_exe" "${args[@]}" --quiet --eased-motion "$eased" \
            --csv "$(winepath -w "$work/$eased.csv")"
    done
    gnuplot -e "dir='$work'; png='$plot'; settings='${args[*]:-defaults}'" tools/preview/plot_eased.gp
    echo "plot written to $plot"
    exit
fi
if [[ -z $compare ]]; then
    csv=$work/frames.csv
    wine "$preview_exe" "${args[@]}" --csv "$(winepath -w "$csv")"
    gnuplot -e "csv='$csv'; png='$plot'; settings='${args[*]:-defaults}'" tools/preview/plot.gp
    echo "plot written to $plot"
    exit
fi

# One run per rate and setting, each into <rate>_<setting>.csv; the preview
# refuses a bad rate itself.
IFS=, read -r -a rates <<<"$compare"
for rate in "${rates[@]}"; do
    for independent in 0 1; do
        wine "$preview_exe" "${args[@]}" --quiet --fps "$rate" --frame-rate-independent "$independent" \
            --csv "$(winepath -w "$work/${rate}_$independent.csv")"
    done
done
gnuplot -e "dir='$work'; rates='${rates[*]}'; png='$plot'; settings='${args[*]:-defaults}'" \
    tools/preview/plot_frame_rates.gp
echo "plot written to $plot"
