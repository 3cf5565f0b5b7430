#!/usr/bin/env bash
# The dealer's password given on the command line is readable by every user of the machine
# in /proc/PID/cmdline for as long as the process shows it there. A polling run lasts until
# the dealer logs off, so the agent overwrites it as soon as it has read its command line;
# the login still uses the real password.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
export BROWSER=/usr/bin/true
secret='SECRETpw-4711'
e2e_add_dealer D2 "$secret"

cd "$E2E"
"$E2E_AGENT" /f F8 /o Y /d D2 /p "$secret" /a "$E2E/rx4/acks" /u "$E2E/rx4/downloads" \
    /s "$E2E/rx4/failure" > "$E2E/transcript.txt" &
agent=$!
# A failed check must not leave the agent running in a folder the cleanup removes.
trap 'kill "$agent" 2>/dev/null || true; e2e_cleanup' EXIT

# Until the child that bash forked has started the agent, /proc/PID shows the copy of this
# script that it still is, whose command line holds no password: looking at it then would
# find nothing to hide and judge the wrong program.
agent_file=$(realpath "$E2E_AGENT")
started() { [ "$(readlink "/proc/$agent/exe" 2>/dev/null)" = "$agent_file" ]; }
e2e_wait_for 30 started || e2e_fail "the agent did not start: $(readlink "/proc/$agent/exe")"
shown() { tr '\0' ' ' < "/proc/$agent/cmdline"; }
hidden() { ! grep -q -- "$secret" "/proc/$agent/cmdline"; }
e2e_wait_for 30 hidden || e2e_fail "the password is still shown: $(shown)"
[ -n "$(shown)" ] || e2e_fail "the agent ended before its command line could be read"
# The same number of characters stays, so nothing else on the line moves.
case "$(shown)" in
*" /p *************"" /a "*) ;;
*) e2e_fail "the password is not overwritten in place: $(shown)" ;;
esac
# The agent logged in with the real password and polls.
e2e_wait_for 30 grep -q 'OnlineStatus' "$E2E/server.log" || e2e_fail "no status poll"
grep -q "$secret" "/proc/$agent/cmdline" && e2e_fail "the password came back: $(shown)"

"$E2E_SERVER" logoff --db "$E2E_DB" --dealer D2
E2E_STATUS=0
wait "$agent" || E2E_STATUS=$?
agent=""  # reaped: its number may belong to another process now
e2e_expect_status 0
echo "password off the process list: all checks passed"
