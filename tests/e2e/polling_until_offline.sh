#!/usr/bin/env bash
# F8 with /o Y: the web application is opened, then the loop polls on its timer until the
# dealer logs off on the server; the first offline answer stops it.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
export BROWSER=/usr/bin/true
mapfile -t args < <(e2e_args)

e2e_run_agent_in_background() {
    ( "$E2E/agent/Parcelon" "$@" > "$E2E/transcript.txt"; echo $? > "$E2E/status" ) &
}
e2e_run_agent_in_background /f F8 /o Y "${args[@]}"
# Online after the login: wait until the server has seen a status poll, then log off.
e2e_wait_for 30 grep -q 'OnlineStatus' "$E2E/server.log" || e2e_fail "no status poll"
"$E2E_SERVER" logoff --db "$E2E_DB" --dealer D1
e2e_wait_for 30 test -s "$E2E/status" || e2e_fail "the agent did not stop after the log-off"
E2E_STATUS=$(cat "$E2E/status")
e2e_check_transcript
e2e_expect_status 0
[ "$(e2e_ui_sequence | tail -n 1)" = "unload-all" ] || e2e_fail "no unload-all at the end"
e2e_expect_line '"ui":"(shell-open|browser-automation)"'
e2e_expect_no_line 'dealer#pw'
echo "polling until offline: all checks passed"
