#!/usr/bin/env bash
# The answer to an upload is lost after the server stored the orders: the agent reports the
# failure and keeps the marker; the same orders sent again are confirmed by the server
# without being stored a second time. A changed order set after such a loss is new orders.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2" --drop-upload-answers 2
mapfile -t args < <(e2e_args)

server_orders() {
    "$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1 | cut -f5 | tr '\n' ' ' | sed 's/ $//'
}

# expect_lost_answer ORDERS...: the server stored these, the agent saw no answer.
expect_lost_answer() {
    e2e_expect_status 1
    [ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went though no answer came"
    e2e_expect_line '^\{"ui":"messagebox","style":16,"title":"TRV","text":"\\r\\nError occured at .*Source = UploadOrders-'
    [ "$(server_orders)" = "$*" ] || e2e_fail "server orders after the lost answer: $(server_orders)"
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
expect_lost_answer A1.TXT B2.TXT

# The calling program sends the same tagged orders again.
e2e_run_agent /f F10 /o N "${args[@]}"
expect_confirmed 2 A1.TXT B2.TXT

# Before the next retry the dealer tagged one more order: a new upload, stored in full.
e2e_orders A1.TXT B2.TXT C3.TXT
: > "$E2E/rx4/failure"
e2e_run_agent /f F10 /o N "${args[@]}"
expect_lost_answer A1.TXT B2.TXT A1.TXT B2.TXT C3.TXT
e2e_run_agent /f F10 /o N "${args[@]}"
expect_confirmed 3 A1.TXT B2.TXT A1.TXT B2.TXT C3.TXT
echo "lost upload answer: all checks passed"
