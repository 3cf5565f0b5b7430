#!/usr/bin/env bash
# Scheme=https against servers whose certificates fail in different ways: each failure
# carries the number of the check that failed and the TLS library's own words, so that
# support staff can tell them apart. The test makes its own authority and certificates;
# the failing servers are openssl's test server, as the handshake is all that happens.
#
# The Linux build trusts the authority named by CAFile: an expired certificate, one for
# another host and one from an unknown authority each fail with their own number. The
# Windows build trusts only the system's store, where the test's authority is not, so only
# the unknown authority is tried there. Windows' WinHTTP names the failed check (12045);
# Wine's (8.0) finds it too but hands on only "secure channel error" (12157), without the
# secure-failure status that tells the check, so under Wine that number is what shows.
source "$(dirname "$0")/lib.sh"
certs=$(mktemp -d "${TMPDIR:-/tmp}/trv-tls-failures.XXXXXX")
tls_pids=()
trap 'rm -rf "$certs"' EXIT
make_certificates() {
    cd "$certs" || return 1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test Authority" \
        -keyout authority.key -out authority.pem &&
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Stranger Authority" \
            -keyout stranger.key -out stranger.pem &&
        openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout leaf.key -out leaf.csr &&
        printf 'subjectAltName=IP:127.0.0.1\n' > here.ext &&
        printf 'subjectAltName=DNS:elsewhere.example\n' > elsewhere.ext &&
        # A negative number of days ends the certificate's validity before now.
        openssl x509 -req -in leaf.csr -CA authority.pem -CAkey authority.key -CAcreateserial \
            -days -1 -extfile here.ext -out expired.pem &&
        openssl x509 -req -in leaf.csr -CA authority.pem -CAkey authority.key -CAcreateserial \
            -days 2 -extfile elsewhere.ext -out elsewhere.pem &&
        openssl x509 -req -in leaf.csr -CA stranger.pem -CAkey stranger.key -CAcreateserial \
            -days 2 -extfile here.ext -out stranger-signed.pem
}
make_certificates >/dev/null 2>&1 || { echo "FAIL: openssl could not make the certificates" >&2; exit 1; }
cd - >/dev/null || exit 1
e2e_setup "$1" "$2"
stop_tls_servers() {
    for pid in "${tls_pids[@]}"; do kill "$pid" 2>/dev/null; done
    e2e_cleanup
    rm -rf "$certs"
}
trap stop_tls_servers EXIT
e2e_orders A1.TXT
mapfile -t args < <(e2e_args)

# tls_server CERT: starts openssl's server with the certificate; sets E2E_PORT to its port.
tls_server() {
    local out="$certs/$1.out" line=""
    openssl s_server -accept 127.0.0.1:0 -cert "$certs/$1.pem" -key "$certs/leaf.key" \
        -www > "$out" 2>&1 &
    tls_pids+=($!)
    e2e_wait_for 20 grep -q '^ACCEPT ' "$out" || e2e_fail "openssl's server did not start: $(cat "$out")"
    line=$(grep '^ACCEPT ' "$out")
    E2E_PORT=${line##*:}
}

# expect_tls_failure CERT NUMBERS WORDS: a run against CERT fails at the login with one of
# the report Numbers (a regular expression) and the library's words (one, any case).
expect_tls_failure() {
    local cert=$1 number=$2 words=$3
    tls_server "$cert"
    e2e_write_ini
    printf '[SERVICE]\r\nScheme=https\r\nCAFile=%s\r\n' \
        "$(e2e_agent_path "$certs/authority.pem")" >> "$E2E/agent/Parcelon.ini"
    rm -f "$E2E/agent/Parcelon.log"
    : > "$E2E/rx4/failure"
    e2e_run_agent /f F10 /o N "${args[@]}"
    [ "$E2E_STATUS" -ne 0 ] || e2e_fail "$cert: the run succeeded"
    local log
    log=$(tr -d '\r' < "$E2E/agent/Parcelon.log")
    grep -Eq "^Number=($number)\$" <<< "$log" ||
        e2e_fail "$cert: not reported as $number: $log"
    grep -Eqi "$words" <<< "$log" || e2e_fail "$cert: the report does not say '$words': $log"
    [ -e "$E2E/rx4/failure" ] || e2e_fail "$cert: the marker went"
    echo "$cert: $(grep -m1 '^Description' <<< "$log")"
}

# HRESULTs of the WinHTTP codes: 12045 unknown authority, 12037 certificate dates,
# 12038 certificate for another host.
if [ -z "$E2E_WINE" ]; then
    expect_tls_failure stranger-signed -2147012851 'issuer|authority'
    expect_tls_failure expired -2147012859 'expired'
    expect_tls_failure elsewhere -2147012858 'name|host'
else
    expect_tls_failure stranger-signed '-2147012851|-2147012739' 'authority|trusted|secure'
fi
[ -z "$("$E2E_SERVER" list-orders --db "$E2E_DB" --dealer D1)" ] || e2e_fail "orders arrived"
echo "tls failures: all checks passed"
