#!/usr/bin/env bash
# A server restart while the agent polls costs the dealer nothing: the requests that found
# no server are tried again (logged), the loop goes on, an acknowledgement queued after the
# restart arrives, and the run ends at the log-off as any other, without a report.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
export BROWSER=/usr/bin/true
mapfile -t args < <(e2e_args)

( "$E2E/agent/Parcelon" /f F8 /o Y "${args[@]}" > "$E2E/transcript.txt"; echo $? > "$E2E/status" ) &
e2e_wait_for 30 grep -q 'OnlineStatus' "$E2E/server.log" || e2e_fail "no status poll"

# Down for as long as a deployment takes, then back on the same port.
e2e_stop_server
sleep 1.7
e2e_start_server "$E2E_PORT"
printf 'ACK AFTER THE RESTART\n' > "$E2E/late.ack"
"$E2E_SERVER" queue-ack --db "$E2E_DB" --dealer D1 --file "$E2E/late.ack" --name LATE.ACK
e2e_wait_for 60 test -f "$E2E/rx4/acks/LATE.ACK" ||
    e2e_fail "the acknowledgement queued after the restart did not arrive"

"$E2E_SERVER" logoff --db "$E2E_DB" --dealer D1
e2e_wait_for 30 test -s "$E2E/status" || e2e_fail "the agent did not stop after the log-off"
E2E_STATUS=$(cat "$E2E/status")
e2e_check_transcript
e2e_expect_status 0
e2e_expect_no_line '"ui":"messagebox","style":16'
e2e_expect_line '"text":"1 acknowledgment file\(s\) downloaded\."'
grep -q 'got no answer' "$E2E/agent/Parcelon.log" || e2e_fail "the tries without a server were not logged"
grep -q 'dealer#pw' "$E2E/agent/Parcelon.log" && e2e_fail "the dealer's password reached the log"
[ "$(e2e_ui_sequence | tail -n 1)" = "unload-all" ] || e2e_fail "no unload-all at the end"
echo "server restart: all checks passed"
