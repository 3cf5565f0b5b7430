#!/usr/bin/env bash
# A server that answers 500 to the upload keeps the marker and reports the failure; a
# server that is down ends the run with a report, and nothing is deleted.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2" --fail-uploads
e2e_orders A1.TXT
: > "$E2E/rx4/failure"
mapfile -t args < <(e2e_args)

e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 2
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went after a refused upload"
e2e_expect_line '^\{"ui":"dialog","style":16,"title":"TRV","text":"Order upload failure: \\r\\n\\r\\n'
grep -q '^Source = Orders Upload' <(tr -d '\r' < "$E2E/agent/Parcelon.log") || e2e_fail "not logged"

e2e_stop_server
# A second of pauses for a server that might come back; it does not.
printf '[SERVICE]\r\nRetrySeconds=1\r\n' >> "$E2E/agent/Parcelon.ini"
e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 1
[ "$(grep -c 'got no answer' "$E2E/agent/Parcelon.log")" -eq 2 ] ||
    e2e_fail "not one try at once and one after the pause: $(grep 'got no answer' "$E2E/agent/Parcelon.log")"
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went without a server"
[ -f "$E2E/rx4/orders/A1.TXT" ] || e2e_fail "the order file went"
e2e_expect_line '^\{"ui":"messagebox","style":16,"title":"TRV","text":"\\r\\nError occured at .*Source = AuthenticateTRVLogin-'
grep -q 'dealer#pw' "$E2E/agent/Parcelon.log" "$E2E/transcript.txt" &&
    e2e_fail "the dealer's password reached the log or the transcript"
echo "failures: all checks passed"
