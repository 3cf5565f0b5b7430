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
source "$(dirname "$0")/../support/wine_prefix.sh"
wine_prefix_start "$wine"
status=0
TRV_OWN_PROXY_SETTING=1 "$wine" "$@" || status=$?
"$wineserver" -k 2>/dev/null || true
exit "$status"
