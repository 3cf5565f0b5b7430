#!/usr/bin/env bash
# Scheme=https: the agent talks to the server over TLS and trusts only a server whose
# certificate verifies. The test makes its own authority: a certificate for 127.0.0.1 that
# signs itself. Without CAFile the agent trusts only the system's authorities, so the
# handshake fails and nothing reaches the server; with CAFile naming it, the run succeeds.
source "$(dirname "$0")/lib.sh"
certs=$(mktemp -d "${TMPDIR:-/tmp}/trv-tls.XXXXXX")
e2e_self_signed_certificate "$certs"
e2e_setup "$1" "$2" --tls-cert "$certs/cert.pem" --tls-key "$certs/key.pem"
trap 'e2e_cleanup; rm -rf "$certs"' EXIT
e2e_orders A1.TXT
mapfile -t args < <(e2e_args)

with_service_section() {
    e2e_write_ini
    printf '[SERVICE]\r\nScheme=https\r\n%s' "$1" >> "$E2E/agent/Parcelon.ini"
}

# No authority for the test's certificate: a transport failure, with libcurl's reason.
with_service_section ""
: > "$E2E/rx4/failure"
e2e_run_agent /f F10 /o N "${args[@]}"
[ "$E2E_STATUS" -ne 0 ] || e2e_fail "the run succeeded against an unverified server"
grep -qi 'certificate' "$E2E/agent/Parcelon.log" ||
    e2e_fail "the failure does not give the verification's reason"
grep -q 'trv/' "$E2E/server.log" && e2e_fail "a request reached the server: $(cat "$E2E/server.log")"
[ -z "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)" ] || e2e_fail "orders arrived"
[ -e "$E2E/rx4/failure" ] || e2e_fail "the marker went without an upload"

# CAFile names the authority: login and upload over TLS.
rm -f "$E2E/agent/Parcelon.log"
with_service_section "CAFile=$(e2e_agent_path "$certs/cert.pem")"$'\r\n'
e2e_run_agent /f F10 /o N "${args[@]}"
e2e_expect_status 0
grep -q 'trv/Authenticate' "$E2E/server.log" || e2e_fail "no login reached the server"
[ "$(grep -c . <<< "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)")" -eq 1 ] ||
    e2e_fail "the order did not arrive"
[ ! -e "$E2E/rx4/failure" ] || e2e_fail "the marker file is still there"
echo "tls server: all checks passed"
