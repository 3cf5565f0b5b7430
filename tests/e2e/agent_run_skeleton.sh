#!/usr/bin/env bash
# The built agent, copied into an empty folder, run headless: without a configuration it
# reports the configuration failure, logs it beside itself and exits non-zero; with a
# server that does not answer, the report and the log never carry the dealer's password.
# Arguments: the agent, then the program that runs it if it needs one (the Windows build's
# emulator).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
agent=$1
shift
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../support/own_session.sh"
own_session "$work/session"
fail() { echo "FAIL: $*" >&2; exit 1; }

name=$(basename "$agent")
cp "$agent" "$work/$name"
cd "$work"
run_agent() { "${runner[@]}" "./$name" "$@"; }

status=0
TRV_UI=headless run_agent /f F10 /d D1 /p 'Sekr3t#pw' > transcript.txt || status=$?
python3 "$here/transcript.py" check transcript.txt || fail "malformed transcript"
[ "$status" -ne 0 ] || fail "exit code 0 without a configuration"
[ "$(wc -l < transcript.txt)" -eq 2 ] || fail "expected two transcript lines: $(cat transcript.txt)"
head -n 1 transcript.txt | grep -qx '{"ui":"progress","step":0,"value":5,"title":"Initializing..."}' ||
    fail "first line: $(head -n 1 transcript.txt)"
sed -n 2p transcript.txt | grep -q '^{"ui":"messagebox","style":16,"title":"TRV","text":".*Source = ReadINI-' ||
    fail "second line: $(sed -n 2p transcript.txt)"
grep -q '^Source = ReadINI-Parcelon' Parcelon.log || fail "log: $(cat Parcelon.log)"

# A second run appends to the same log.
TRV_UI=headless run_agent /f F10 > /dev/null || true
[ "$(grep -c '^Source = ReadINI-' Parcelon.log)" -eq 2 ] || fail "the log was not appended to"

# A server that refuses the connection (port 1 on loopback).
# Nothing listens there: one more try at once and the report, without the pauses that wait
# for a server restarting.
printf '[APP]\r\nIISIPAddress=127.0.0.1:1\r\nAckPollPeriodSeconds=5\r\nAuthenticateURL=trv/Login\r\n[SERVICE]\r\nRetrySeconds=0\r\n' > Parcelon.ini
rm -f Parcelon.log
status=0
TRV_UI=headless run_agent /f F10 /d D1 /p 'Sekr3t#pw' > transcript.txt || status=$?
python3 "$here/transcript.py" check transcript.txt || fail "malformed transcript"
[ "$status" -ne 0 ] || fail "exit code 0 without a server"
grep -q 'Source = AuthenticateTRVLogin-' Parcelon.log || fail "no login report: $(cat Parcelon.log)"
if grep -q 'Sekr3t' Parcelon.log transcript.txt; then fail "the password reached the log or a message"; fi
echo "agent run skeleton: all checks passed"
