#!/usr/bin/env bash
# A dial-up run: connection type "ISP" without an entry name sets up the service's own
# entry "TRV RAS" in the dial-up service (the simulator here), stores it, dials it with the
# service account, uploads, and hangs up when the polling loop ends. A refused dial (691)
# shows the dial failure report and ends the run.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2" --queue-acks
export TRV_RASSIM_DIR="$E2E/rassim"
e2e_write_ini ISP
e2e_orders A1.TXT
mapfile -t args < <(e2e_args)

e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 0
steps=$(e2e_progress_steps | tr '\n' ' ')
[ "$steps" = "0 1 2 4 5 6 " ] || e2e_fail "progress steps: $steps"
grep -q '^\[TRV RAS\]' "$TRV_RASSIM_DIR/AllUsers/rasphone.pbk" || e2e_fail "no TRV RAS entry"
ini=$(tr -d '\r' < "$E2E/agent/Parcelon.ini")
grep -qx 'ConnectionType=RAS' <<< "$ini" && grep -qx 'DUNName=TRV RAS' <<< "$ini" ||
    e2e_fail "SETUP not stored: $ini"
[ -n "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)" ] || e2e_fail "nothing uploaded"
journal=$(cat "$TRV_RASSIM_DIR/rassim.log")
grep -q 'RasDialA entry="TRV RAS" user="TRVUSER" domain="halvorne"' <<< "$journal" ||
    e2e_fail "not dialled with the service account: $journal"
# The loop's end hangs up: the last dial-up operations release the line.
tail -n 2 <<< "$journal" | grep -q 'RasGetConnectStatusA handle [0-9]* gone' ||
    e2e_fail "not hung up at the end: $(tail -n 5 <<< "$journal")"
grep -q "$E2E_SERVICE_PASSWORD" "$TRV_RASSIM_DIR/rassim.log" "$E2E/agent/Parcelon.log" 2>/dev/null &&
    e2e_fail "the service password reached a log"

e2e_write_ini ISP
rm -rf "$TRV_RASSIM_DIR"
TRV_RASSIM_DIAL=691 e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 1
e2e_expect_line '"ui":"messagebox","style":16,"title":"TRV","text":".*Source = DialDUN\\r\\nNumber=691\\r\\nDescription = Error in connecting: '
e2e_expect_no_line '"step":5'
echo "dial-up: all checks passed"
