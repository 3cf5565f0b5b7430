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

# What stands between the dealer and the login is no refused password: the exchange's
# report, exit 1, naming the status and, for the service account, what is at fault.
check_server_refusal() {  # expected-status text-regex
    e2e_run_agent /f F10 /d D1 /p 'dealer#pw&1' /l "$E2E/rx4/orders.lst" /s "$E2E/rx4/failure"
    e2e_expect_status 1
    e2e_expect_line "^\\{\"ui\":\"messagebox\",\"style\":16,\"title\":\"TRV\",\"text\":\"\\\\r\\\\nError occured at .*Source = AuthenticateTRVLogin-Parcelon\\\\r\\\\nNumber=$1\\\\r\\\\nDescription = $2"
    e2e_expect_no_line 'username/password'
}
TRV_SERVICE_PASSWORD=not-the-one check_server_refusal -2147221103 \
    'The server answered 401 Unauthorized .*refused the service account halvorne.*TRVUSER: the settings of this installation are at fault'
(
    unset TRV_SERVICE_PASSWORD
    check_server_refusal -2147221103 \
        'The server answered 401 Unauthorized .*no service account password is set up on this computer'
)
sed -i 's|^AuthenticateURL=.*|AuthenticateURL=trv/NoSuchLogin\r|' "$E2E/agent/Parcelon.ini"
check_server_refusal -2147221100 'The server answered 404 '
e2e_write_ini

e2e_run_agent /f F10 /d D4 /p pw4 /l "$E2E/rx4/orders.lst" /s "$E2E/rx4/failure"
e2e_expect_status 0
e2e_expect_line '^\{"ui":"dialog","style":16,"title":"TRV","text":"We are unable to accept your order\.  Please call our credit department\.","icon":"W95MBX01.ICO"\}$'
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went although nothing was sent"
[ -z "$("$E2E_SERVER" list-orders --db "$E2E_DB")" ] || e2e_fail "orders were stored on hold"
echo "refusals: all checks passed"
