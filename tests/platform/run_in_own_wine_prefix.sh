#!/usr/bin/env bash
# Runs a Windows test program under Wine in a prefix of its own, made here the first time,
# for tests that change what the prefix's user has set for the whole system (the proxy of
# Internet Options): in the prefix the other tests share, that would reach them too.
#
#   run_in_own_wine_prefix.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/.trv-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.trv-ready"
fi
# Wine's server and services start detached: started by the program, they would hold the
# caller's output open and ctest would wait for them forever.
"$wineserver" -p
"$wine" wineboot </dev/null >/dev/null 2>&1
status=0
TRV_OWN_PROXY_SETTING=1 "$wine" "$@" || status=$?
"$wineserver" -k 2>/dev/null || true
exit "$status"
