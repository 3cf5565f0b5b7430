#!/usr/bin/env bash
# What the server refuses: each login answer, and an account on credit hold (nothing sent).
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
e2e_add_dealer D2 pw2 --account inactive
e2e_add_dealer D3 pw3 --account terminated
e2e_add_dealer D4 pw4 --credit hold
e2e_orders A1.TXT
: > "$E2E/rx4/failure"

check_login() {  # dealer password expected-text
    e2e_run_agent /f F10 /d "$1" /p "$2" /l "$E2E/rx4/orders.lst" /s "$E2E/rx4/failure"
    e2e_expect_status 0
    e2e_expect_line "^\\{\"ui\":\"messagebox\",\"style\":64,\"title\":\"TRV\",\"text\":\"$3\"\\}\$"
    [ "$(e2e_ui_sequence | tail -n 1)" = "unload-all" ] || e2e_fail "the run did not close its windows"
}
check_login D2 pw2 'Your account is currently inactive\.'
check_login D3 pw3 'Your account has been terminated\.'
check_login D1 wrong 'TRV Login failed\.  Make sure your username/password are correct and try again\.'
check_login NOSUCH pw 'TRV Login failed\.  Make sure your username/password are correct and try again\.'

e2e_run_agent /f F10 /d D4 /p pw4 /l "$E2E/rx4/orders.lst" /s "$E2E/rx4/failure"
e2e_expect_status 0
e2e_expect_line '^\{"ui":"dialog","style":16,"title":"TRV","text":"We are unable to accept your order\.  Please call our credit department\.","icon":"W95MBX01.ICO"\}$'
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went although nothing was sent"
[ -z "$("$E2E_SERVER" list-orders --db "$E2E_DB")" ] || e2e_fail "orders were stored on hold"
echo "refusals: all checks passed"
