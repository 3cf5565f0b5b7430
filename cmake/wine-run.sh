#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest; the exit code passes through.
# WINEPREFIX is set by the caller (scripts/windows-tests.sh) to a prefix it prepared.
export WINEDEBUG=${WINEDEBUG:--all}
exec /usr/lib/wine/wine64 "$@"
