# Sourced by the scripts: quiet Wine, and a wineserver kept running for the
# duration of a batch of Windows programs. Without a running server every
# program start costs seconds, and Wine's helper processes hold ctest's
# output pipe until the server exits.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

start_wineserver() {
    # First start of a new prefix takes a few seconds; detach its output.
    (wineserver -p; wine cmd /c exit 0) </dev/null >/dev/null 2>&1 || true
}

stop_wineserver() {
    wineserver -k >/dev/null 2>&1 || true
}
