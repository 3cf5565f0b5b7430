#!/usr/bin/env bash
# Scheme=https through a real squid asking for Digest: the agent asks the proxy for a tunnel
# (CONNECT) with the credentials of https_proxy and talks TLS to the server through it; the
# whole run keeps one tunnel. Without credentials the proxy refuses the tunnel, and the run
# fails with the proxy's refusal (exit 1), not with a TLS or connection failure.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/proxies.sh"
certs=$(mktemp -d "${TMPDIR:-/tmp}/trv-tls.XXXXXX")
e2e_self_signed_certificate "$certs"
e2e_setup "$1" "$2" --tls-cert "$certs/cert.pem" --tls-key "$certs/key.pem"
trap 'proxy_stop_all; e2e_cleanup; rm -rf "$certs"' EXIT
mapfile -t args < <(e2e_args)
e2e_write_ini
printf '[SERVICE]\r\nScheme=https\r\nCAFile=%s\r\n' "$(e2e_agent_path "$certs/cert.pem")" \
    >> "$E2E/agent/Parcelon.ini"
proxy_start_squid digest clerk pr0xy-pw

e2e_orders TUNNEL.TXT
: > "$E2E/rx4/failure"
proxy_use "http://clerk:pr0xy-pw@127.0.0.1:$PROXY_PORT"
e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 0
[ "$(grep -c . <<< "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)")" -eq 1 ] ||
    e2e_fail "the order did not arrive through the tunnel"
[ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker stayed"
e2e_wait_for 5 grep -q "CONNECT 127.0.0.1:$E2E_PORT clerk" "$PROXY_LOG" ||
    e2e_fail "no tunnel of clerk in squid's log: $(cat "$PROXY_LOG")"
# The login, the dealer status, the upload and the tick's requests: one tunnel. (squid logs
# a tunnel when it ends, so the count is read once the agent has ended.)
tunnels=$(grep -c "TCP_TUNNEL/200 .* CONNECT 127.0.0.1:$E2E_PORT " "$PROXY_LOG")
[ "$tunnels" -eq 1 ] || e2e_fail "$tunnels tunnels for one run: $(cat "$PROXY_LOG")"

e2e_orders REFUSED.TXT
: > "$E2E/rx4/failure"
rm -f "$E2E/agent/Parcelon.log"
proxy_use "http://127.0.0.1:$PROXY_PORT"
e2e_run_agent /f F10 /o N "${args[@]}"
[ "$E2E_STATUS" -eq 1 ] || e2e_fail "exit code $E2E_STATUS without credentials, expected 1"
grep -q 'The proxy refused the request: 407 ' "$E2E/agent/Parcelon.log" ||
    e2e_fail "the report does not say the proxy refused"
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went without an upload"
grep -q 'pr0xy-pw' "$E2E/agent/Parcelon.log" "$E2E/transcript.txt" &&
    e2e_fail "the proxy password reached the log or the transcript"
echo "proxies over tls: all checks passed"
