#!/usr/bin/env bash
# F10: the tagged orders reach the server, the marker goes, the acknowledgements the server
# queued for them arrive on the one tick of an /o N run and are purged on the server.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2" --queue-acks
e2e_orders A1.TXT B2.TXT
: > "$E2E/rx4/failure"

mapfile -t args < <(e2e_args)
e2e_run_agent /f F10 /o N "${args[@]}"

e2e_expect_status 0
[ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker file is still there"
[ -f "$E2E/rx4/orders/A1.TXT" ] || e2e_fail "an order file was moved"
orders=$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)
[ "$(grep -c . <<< "$orders")" -eq 2 ] || e2e_fail "server orders: $orders"
[ -f "$E2E/rx4/acks/A1.ACK" ] && [ -f "$E2E/rx4/acks/B2.ACK" ] || e2e_fail "acknowledgements missing: $(ls "$E2E/rx4/acks")"
[ -z "$("$E2E_SERVER" list-acks --db "$E2E_DB" --dealer D1)" ] || e2e_fail "acknowledgements not purged"

# /o N: exactly one tick, which still asks whether the dealer is online.
[ "$(grep -c 'OnlineStatus' "$E2E/server.log")" -eq 1 ] || e2e_fail "not exactly one tick"

# The upload and the acknowledgements each show their files in a transfer window of their
# own, closed before their result is shown.
expected="progress progress progress progress progress-closed"
expected+=" transfer transfer transfer-closed dialog"
expected+=" transfer transfer transfer-closed dialog unload-all"
[ "$(e2e_ui_sequence | tr '\n' ' ' | sed 's/ $//')" = "$expected" ] ||
    e2e_fail "transcript kinds: $(e2e_ui_sequence | tr '\n' ' ')"
e2e_expect_line '^\{"ui":"transfer","title":"Sending orders to TRV","file":1,"files":2,"name":"A1.TXT"\}$'
e2e_expect_line '^\{"ui":"transfer","title":"Sending orders to TRV","file":2,"files":2,"name":"B2.TXT"\}$'
e2e_expect_line '^\{"ui":"transfer","title":"Receiving acknowledgements from TRV","file":2,"files":0,"name":"B2.ACK"\}$'
e2e_expect_line '^\{"ui":"dialog","style":64,"title":"TRV","text":"2 acknowledgment file\(s\) downloaded\.","icon":"W95MBX04.ICO"\}$'
grep -q 'dealer#pw' "$E2E/agent/Parcelon.log" "$E2E/transcript.txt" 2>/dev/null &&
    e2e_fail "the dealer's password reached the log or the transcript"
echo "f10 upload: all checks passed"
