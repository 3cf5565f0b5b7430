#!/usr/bin/env bash
# Whole F10 runs through real proxies, as a dealer behind a company proxy has them: tinyproxy
# without a login and asking for Basic, squid asking for Digest or NTLM. The credentials come in the
# proxy variable. A proxy that gets none, or wrong ones, fails the run with the proxy's
# refusal (exit 1, marker kept) instead of a refused login; no proxy password reaches the
# log or the transcript.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/proxies.sh"
e2e_setup "$1" "$2"
trap 'proxy_stop_all; e2e_cleanup' EXIT
mapfile -t args < <(e2e_args)
orders_sent=0

# f10_through PROXY-ADDRESS NAME: an F10 /o N run with the order NAME through the proxy.
f10_through() {
    proxy_use "$1"
    e2e_orders "$2"
    : > "$E2E/rx4/failure"
    rm -f "$E2E/agent/Parcelon.log"
    e2e_run_agent /f F10 /o N "${args[@]}"
    grep -q 'pr0xy-pw\|wr0ng-pw' "$E2E/agent/Parcelon.log" "$E2E/transcript.txt" 2>/dev/null &&
        e2e_fail "a proxy password reached the log or the transcript ($2)"
    return 0
}

expect_passed() {
    e2e_expect_status 0
    orders_sent=$((orders_sent + 1))
    [ "$(grep -c . <<< "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)")" -eq "$orders_sent" ] ||
        e2e_fail "the order of $1 did not arrive"
    [ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker stayed after $1"
}

expect_refused_by_proxy() {
    [ "$E2E_STATUS" -eq 1 ] || e2e_fail "exit code $E2E_STATUS after $1, expected 1"
    grep -q 'The proxy refused the request: 407 ' "$E2E/agent/Parcelon.log" ||
        e2e_fail "the report of $1 does not say the proxy refused"
    e2e_expect_no_line 'TRV Login failed'
    [ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went after $1"
}

# tinyproxy without a login: every request goes through it.
proxy_start_tinyproxy
f10_through "http://127.0.0.1:$PROXY_PORT" PLAIN.TXT
expect_passed "the run through tinyproxy"
e2e_wait_for 5 grep -q 'Request.*GET http://127.0.0.1:[0-9]*/trv/' "$PROXY_LOG" ||
    e2e_fail "the requests did not go through tinyproxy: $(cat "$PROXY_LOG")"

# tinyproxy asking for Basic: the credentials of the variable, then none. (Wrong ones it
# answers with a 401 of its own, as if it were the server, which no client can tell from the
# server's; squid below answers them with 407.)
proxy_start_tinyproxy clerk pr0xy-pw
f10_through "http://clerk:pr0xy-pw@127.0.0.1:$PROXY_PORT" BASIC.TXT
expect_passed "the run through tinyproxy with Basic"
f10_through "http://127.0.0.1:$PROXY_PORT" NOLOGIN.TXT
expect_refused_by_proxy "tinyproxy without credentials"

# squid asking for Digest.
proxy_start_squid digest clerk pr0xy-pw
f10_through "http://clerk:pr0xy-pw@127.0.0.1:$PROXY_PORT" DIGEST.TXT
expect_passed "the run through squid with Digest"
e2e_wait_for 5 grep -q ' clerk ' "$PROXY_LOG" || e2e_fail "squid logged no request of clerk: $(cat "$PROXY_LOG")"
f10_through "http://clerk:wr0ng-pw@127.0.0.1:$PROXY_PORT" DIGESTWRONG.TXT
expect_refused_by_proxy "squid with a wrong password"

# squid asking for NTLM, a connection-based login, also for the order upload's POST.
proxy_start_squid ntlm
f10_through "http://clerk:pr0xy-pw@127.0.0.1:$PROXY_PORT" NTLM.TXT
expect_passed "the run through squid with NTLM"
e2e_wait_for 5 grep -q 'POST http://127.0.0.1:[0-9]*/trv/Upload.* [^ ]*clerk' "$PROXY_LOG" ||
    e2e_fail "squid logged no upload of clerk: $(cat "$PROXY_LOG")"
echo "proxies: all checks passed"
