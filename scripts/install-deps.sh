#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when missing:
# the mingw-w64 cross compiler, Wine, Xbyak, GoogleTest's sources, CMake and
# gnuplot (for the settings preview's plot).
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix
    wine64
    libxbyak-dev
    googletest
    cmake
    gnuplot-nox
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "install-deps: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
