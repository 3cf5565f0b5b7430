# Sourced by the scripts that run Windows programs in a Wine prefix of their own.
#
# wine_prefix_start WINE: makes $WINEPREFIX the first time (a marker file says it is
# complete), then starts Wine's server and services detached: started by the program under
# test, they would hold the caller's output open and the caller would wait for them forever.
wine_prefix_start() {
    local wine=$1
    local wineserver
    wineserver=$(dirname "$wine")/wineserver
    if [ ! -f "$WINEPREFIX/.trv-ready" ]; then
        rm -rf "$WINEPREFIX"
        "$wine" wineboot -i </dev/null >/dev/null 2>&1
        "$wineserver" -w
        touch "$WINEPREFIX/.trv-ready"
    fi
    # -p exits 2 when a server already runs for this prefix (one left by an earlier run, or
    # started by another test of the same prefix): that server serves as well.
    local started=0
    "$wineserver" -p || started=$?
    [ "$started" -eq 0 ] || [ "$started" -eq 2 ]
    "$wine" wineboot </dev/null >/dev/null 2>&1
}
