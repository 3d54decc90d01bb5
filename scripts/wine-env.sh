# Sourced by the scripts: quiet Wine, a Wine prefix of the script's own, and
# a wineserver kept running for the duration of a batch of Windows programs.
# Without a running server every program start costs seconds, and Wine's
# helper processes hold ctest's output pipe until the server exits.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# use_wine_prefix NAME
#
# Runs this script's Windows programs in build/wine/NAME, created on first
# use (about 700 MB, a few seconds), and their simulated game in work
# folders of their own (bin/work/NAME). Each script has its own, so that the
# test run, the preview, the benchmark, the soak and the fault matrix never
# share a Documents folder (the plugin's Calveth.log) or a wineserver (which
# stop_wineserver ends) with one another or with any other Wine program of
# the same user: Wine links a new prefix's Documents to the user's home,
# which would make every prefix of the user write one Calveth.log, so here
# it is a plain folder inside the prefix.
use_wine_prefix() {
    local name="$1" root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    export WINEPREFIX="$root/build/wine/$name"
    # The simulated game's work folders of this script (bin/work/NAME/...).
    export CALVETH_RUN_NAME="$name"
    if [[ ! -f "$WINEPREFIX/.calveth-prefix-ready" ]]; then
        echo "Creating the Wine prefix $WINEPREFIX (once)" >&2
        mkdir -p "$WINEPREFIX"
        # The first program in a prefix sets it up; the server ends once it is done.
        wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        local documents
        for documents in "$WINEPREFIX"/drive_c/users/*/Documents; do
            if [[ -L "$documents" ]]; then
                rm "$documents"
                mkdir -p "$documents"
            fi
        done
        if compgen -G "$WINEPREFIX/drive_c/users/*/Documents" >/dev/null &&
            ! find "$WINEPREFIX"/drive_c/users/*/Documents -maxdepth 0 -type l | grep -q .; then
            touch "$WINEPREFIX/.calveth-prefix-ready"
        else
            echo "The Wine prefix $WINEPREFIX has no Documents folder of its own" >&2
            return 1
        fi
    fi
    # Each process of the simulated game takes a user profile of its own,
    # for a Documents folder (the plugin's log) no other process sees
    # (tests/simgame/sim_host.cpp); those of earlier runs go now.
    rm -rf "$WINEPREFIX"/drive_c/users/calveth-*
}

start_wineserver() {
    # First start of a new prefix takes a few seconds; detach its output.
    (wineserver -p; wine cmd /c exit 0) </dev/null >/dev/null 2>&1 || true
}

stop_wineserver() {
    wineserver -k >/dev/null 2>&1 || true
}
