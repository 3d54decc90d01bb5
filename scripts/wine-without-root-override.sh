#!/usr/bin/env bash
# Runs a Windows program under Wine the way an ordinary user meets files: a
# file marked read-only cannot be written. Run as root, Wine writes such files
# anyway (root's file-permission override), so the checks of a read-only
# Calveth.ini need this. ctest runs those checks through this script (the
# launcher calveth_e2e_no_root_override), and so does scripts/fault-matrix.sh.
#
#   scripts/wine-without-root-override.sh program.exe [arguments...]
#
# Wine's server opens the files for its programs, so the server must run
# without the override too: the program gets a server of its own, through a
# Wine prefix beside $WINEPREFIX (<prefix>-no-root-override, one per prefix,
# so that two scripts' runs never share or end each other's) that shares
# drive_c and dosdevices with $WINEPREFIX (so the same files and the same
# Documents folder), with a copy of its registry. That costs a second or two,
# not the minutes and the 700 MB of a prefix of its own, and leaves the
# server of $WINEPREFIX and every program it runs alone. The server is
# stopped when the program ends; the exit status is the program's.
#
# The program sees CALVETH_READ_ONLY_FILES_HOLD=1 and may insist on it. As
# an ordinary user (not root) the override does not exist and the program
# runs as it is, in the same way.
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 program.exe [arguments...]" >&2
    exit 2
fi

base="${WINEPREFIX:-$HOME/.wine}"
if [[ ! -d "$base/drive_c" ]]; then
    echo "$0: $base is no Wine prefix yet (run a Wine program in it first)" >&2
    exit 2
fi
shadow="${base%/}-no-root-override"
mkdir -p "$shadow"
ln -sfn "$base/drive_c" "$shadow/drive_c"
ln -sfn "$base/dosdevices" "$shadow/dosdevices"
export WINEPREFIX="$shadow" WINEDEBUG=-all
# A server left by an earlier run holds the registry copies: stop it first.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# The same timestamp as the prefix, or Wine would update the shared drive_c.
cp -p "$base/system.reg" "$base/user.reg" "$base/userdef.reg" "$base/.update-timestamp" "$shadow/"

run=(wine "$@")
if [[ $(id -u) -eq 0 ]]; then
    drop="-dac_override,-dac_read_search,-fowner"
    run=(setpriv --bounding-set "$drop" --inh-caps "$drop" "${run[@]}")
fi
rc=0
CALVETH_READ_ONLY_FILES_HOLD=1 "${run[@]}" || rc=$?
wineserver -k >/dev/null 2>&1 || true
exit "$rc"
