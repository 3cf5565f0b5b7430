#!/usr/bin/env bash
# An agent's normal run beside the server's guards (guess budgets, the queue session, kept
# password checks): it logs in, sends its orders, and polls on; the server restarts under it
# on the same port; what is queued after the restart still arrives, tick after tick, until
# the dealer logs off.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
export BROWSER=/usr/bin/true
e2e_orders A1.TXT
: > "$E2E/rx4/failure"
KEY="$E2E/check.key"

# restart_server: starts a new server on the same port beside the running one (both listen
# on it, SO_REUSEPORT), then stops the old one, so no poll finds the port closed: an agent
# ends its run on a connection it cannot make.
restart_server() {
    local old=$E2E_SERVER_PID
    coproc E2E_SERVE {
        TRV_SERVICE_PASSWORD=$E2E_SERVICE_PASSWORD exec "$E2E_SERVER" serve --db "$E2E_DB" \
            --port "$E2E_PORT" --queue-acks --check-key-file "$KEY" 2>>"$E2E/server.log"
    }
    E2E_SERVER_PID=$E2E_SERVE_PID
    local line=""
    read -r -t 20 -u "${E2E_SERVE[0]}" line || e2e_fail "the new server did not start"
    [ "${line##*:}" = "$E2E_PORT" ] || e2e_fail "started on another port: $line"
    kill -TERM "$old"
    wait "$old" 2>/dev/null || true
}
polls() { grep -c 'GET /trv/OnlineStatus' "$E2E/server.log" || true; }
polls_at_least() { [ "$(polls)" -ge "$1" ]; }
# The server this run starts with keeps its password checks, as a fleet's would.
restart_server

mapfile -t args < <(e2e_args)
( "$E2E_AGENT" /f F10 /o Y "${args[@]}" > "$E2E/transcript.txt"; echo $? > "$E2E/status" ) &
e2e_wait_for 60 polls_at_least 2 || e2e_fail "no status polls"
[ -f "$E2E/rx4/acks/A1.ACK" ] || e2e_wait_for 60 test -f "$E2E/rx4/acks/A1.ACK" ||
    e2e_fail "the order's acknowledgement did not arrive"

restart_server
before=$(polls)
printf 'PRICES\r\n' > "$E2E/prices.dat"
"$E2E_SERVER" queue-download --db "$E2E_DB" --dealer D1 --file "$E2E/prices.dat" --name PRICES.DAT
printf 'LATE ACK\r\n' > "$E2E/late.ack"
"$E2E_SERVER" queue-ack --db "$E2E_DB" --dealer D1 --file "$E2E/late.ack" --name LATE.ACK
e2e_wait_for 60 test -f "$E2E/rx4/downloads/PRICES.DAT" ||
    e2e_fail "a download queued after the restart did not arrive"
e2e_wait_for 60 test -f "$E2E/rx4/acks/LATE.ACK" ||
    e2e_fail "an acknowledgement queued after the restart did not arrive"
# Polls go on, every one answered as before the restart.
e2e_wait_for 60 polls_at_least $((before + 8)) || e2e_fail "the polling stopped"
[ -s "$E2E/status" ] && e2e_fail "the agent ended before the log-off"
# (The agent's client asks without credentials first, to learn the scheme: those 401s are
# part of every run.)
grep -E ' -> (403|429|5[0-9][0-9])' "$E2E/server.log" && e2e_fail "the agent's run got a refusal"

"$E2E_SERVER" logoff --db "$E2E_DB" --dealer D1
e2e_wait_for 60 test -s "$E2E/status" || e2e_fail "the agent did not stop after the log-off"
E2E_STATUS=$(cat "$E2E/status")
e2e_check_transcript
e2e_expect_status 0
[ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker file is still there"
[ "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1 | grep -c .)" -eq 1 ] ||
    e2e_fail "orders on the server: $("$E2E_SERVER" list-orders --db "$E2E_DB")"
[ -z "$("$E2E_SERVER" list-acks --db "$E2E_DB" --dealer D1)" ] || e2e_fail "acknowledgements not purged"
"$E2E_SERVER" list-downloads --db "$E2E_DB" --dealer D1 | grep -q '^downloaded' ||
    e2e_fail "the download was not marked"
echo "restart while polling: all checks passed"
