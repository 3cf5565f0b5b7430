#!/usr/bin/env bash
# Measures under Wine the Windows agent's peak memory over a run that downloads one file of
# 50 MB and one of 150 MB from trv-server (the Linux build; it queues no file whose list
# answer would pass the agent's default limit of 256 MB, so 200 MB cannot be queued), beside a
# run with nothing to download: the peak resident size of the agent's Wine process, by GNU
# time.
#
#   bench/windows/agent_memory.sh [WINDOWS_BUILD [NATIVE_BUILD]]    (build-windows, build)
set -euo pipefail
cd "$(dirname "$0")/../.."
windows=$(realpath "${1:-build-windows}")
native=$(realpath "${2:-build}")
export WINEPREFIX=${WINEPREFIX:-$windows/wine-prefix} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
source tests/e2e/lib.sh
e2e_setup "$windows/agent/Parcelon.exe" "$native/server/trv-server"
# Room for the answers, whatever their size.
printf '[SERVICE]\r\nMaxAnswerMB=512\r\n' >> "$E2E/agent/Parcelon.ini"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
mapfile -t args < <(e2e_args)

# agent_peak LABEL: an F5 run (downloads only), its peak resident size and what it stored.
agent_peak() {
    /usr/bin/time -o "$E2E/time.txt" -f %M /usr/lib/wine/wine64 "$E2E_AGENT" /f F5 /o N \
        "${args[@]}" </dev/null >"$E2E/transcript.txt" 2>&1 || e2e_fail "$1: the run failed"
    printf '%-22s peak %6.1f MB, stored %s\n' "$1" "$(($(cat "$E2E/time.txt") * 10 / 1024))e-1" \
        "$(du -sm "$E2E/rx4/downloads" | cut -f1) MB"
}

agent_peak "nothing to download"
for megabytes in 50 150; do
    head -c "$((megabytes << 20))" /dev/urandom > "$E2E/large.bin"
    "$E2E_SERVER" queue-download --db "$E2E_DB" --dealer D1 --file "$E2E/large.bin" \
        --name "LARGE$megabytes.BIN" --description Catalogue
    agent_peak "one download of $megabytes MB"
    cmp -s "$E2E/large.bin" "$E2E/rx4/downloads/LARGE$megabytes.BIN" || e2e_fail "download differs"
    rm -f "$E2E/rx4/downloads/"*
done
/usr/lib/wine/wineserver -k
