#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when missing,
# then checks that every command the project's scripts run is on the PATH.
#
# The decision is made by the commands, not only by package names: a package
# may be installed while the command the scripts call comes from another one
# (wine64 only recommends the package that provides `wine` and `wineserver`).
set -euo pipefail

# command|package that provides it
commands=(
    "x86_64-w64-mingw32-gcc-posix|gcc-mingw-w64-x86-64-posix"
    "x86_64-w64-mingw32-g++-posix|g++-mingw-w64-x86-64-posix"
    "x86_64-w64-mingw32-windres|binutils-mingw-w64-x86-64"
    "wine|wine"          # also pulls wine64, the 64-bit loader
    "wineserver|wine"
    "winepath|wine"
    "cmake|cmake"
    "ctest|cmake"
    "cpack|cmake"
    "gnuplot|gnuplot-nox"
    "xmllint|libxml2-utils"
    "perl|perl-base"     # essential in Debian; the installer check reads with it
    "setpriv|util-linux"
)

# file|package that provides it (headers and sources the build uses in place)
files=(
    "/usr/include/xbyak/xbyak.h|libxbyak-dev"
    "/usr/src/googletest/CMakeLists.txt|googletest"
)

missing_packages() {
    local entry name package
    for entry in "${commands[@]}"; do
        IFS='|' read -r name package <<<"$entry"
        command -v "$name" >/dev/null 2>&1 || echo "$package"
    done
    for entry in "${files[@]}"; do
        IFS='|' read -r name package <<<"$entry"
        [[ -e $name ]] || echo "$package"
    done
}

mapfile -t missing < <(missing_packages | sort -u)

if ((${#missing[@]} > 0)); then
    echo "install-deps: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

status=0
for entry in "${commands[@]}"; do
    IFS='|' read -r name package <<<"$entry"
    if ! command -v "$name" >/dev/null 2>&1; then
        echo "install-deps: the command '$name' is still missing; it comes with Debian's package '$package'" >&2
        status=1
    fi
done
for entry in "${files[@]}"; do
    IFS='|' read -r name package <<<"$entry"
    if [[ ! -e $name ]]; then
        echo "install-deps: $name is still missing; it comes with Debian's package '$package'" >&2
        status=1
    fi
done
exit $status
