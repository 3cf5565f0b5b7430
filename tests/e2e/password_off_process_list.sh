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

shown() { tr '\0' ' ' < "/proc/$agent/cmdline"; }
e2e_wait_for 10 bash -c "! grep -q '$secret' /proc/$agent/cmdline" ||
    e2e_fail "the password is still shown: $(shown)"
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
e2e_expect_status 0
echo "password off the process list: all checks passed"
