#!/usr/bin/env bash
# Linux hands the agent its arguments as words: a folder given after a lone switch mark is
# taken whole, even when it begins with a switch letter ("/proc/..." reads like /p) and holds
# a blank. Under the one-string grammar this run would log in with a password of "roc/...".
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
printf 'ACK FOR ORDER 7\n' > "$E2E/ack7.ack"
"$E2E_SERVER" queue-ack --db "$E2E_DB" --dealer D1 --file "$E2E/ack7.ack" --name ORDER7.ACK
mkdir -p "$E2E/rx4/My Acks"

# /proc/self/cwd is the agent's own current folder: the scratch folder.
cd "$E2E"
e2e_run_agent /a "/proc/self/cwd/rx4/My Acks" /f F8 /o N /d D1 /p 'dealer#pw&1' \
    /u "$E2E/rx4/downloads" /s "$E2E/rx4/failure"
e2e_expect_status 0
e2e_expect_line '"text":"1 acknowledgment file\(s\) downloaded\."'
[ -f "$E2E/rx4/My Acks/ORDER7.ACK" ] || e2e_fail "the acknowledgement is not in 'My Acks'"
echo "linux command line: all checks passed"
