#!/usr/bin/env bash
# The answer to an upload is lost after the server stored the orders (the connection closed
# before a byte of it): the agent sends the same document with the same key again at once,
# and the server confirms it without storing it a second time; the run ends confirmed. The
# same orders sent again by the calling program are confirmed the same way. A changed order
# set after such a loss is new orders.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2" --drop-upload-answers 2
mapfile -t args < <(e2e_args)

server_orders() {
    "$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1 | cut -f5 | tr '\n' ' ' | sed 's/ $//'
}

# expect_confirmed COUNT ORDERS...: the agent got the confirmation; the server holds ORDERS.
expect_confirmed() {
    local count=$1
    shift
    e2e_expect_status 0
    [ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker is still there after the confirmation"
    e2e_expect_line "^\\{\"ui\":\"dialog\",\"style\":64,\"title\":\"TRV\",\"text\":\"$count order file\\(s\\) received\\.\""
    [ "$(server_orders)" = "$*" ] || e2e_fail "server orders after the confirmation: $(server_orders)"
}

e2e_orders A1.TXT B2.TXT
: > "$E2E/rx4/failure"
e2e_run_agent /f F10 /o N "${args[@]}"
expect_confirmed 2 A1.TXT B2.TXT
grep -q 'POST .* got no answer' "$E2E/agent/Parcelon.log" || e2e_fail "the lost answer was not logged"

# The calling program sends the same tagged orders again.
: > "$E2E/rx4/failure"
e2e_run_agent /f F10 /o N "${args[@]}"
expect_confirmed 2 A1.TXT B2.TXT

# Then the dealer tagged one more order: a new upload, stored in full.
e2e_orders A1.TXT B2.TXT C3.TXT
: > "$E2E/rx4/failure"
e2e_run_agent /f F10 /o N "${args[@]}"
expect_confirmed 3 A1.TXT B2.TXT A1.TXT B2.TXT C3.TXT
echo "lost upload answer: all checks passed"
