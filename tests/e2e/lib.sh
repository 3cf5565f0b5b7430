# Shared by the end-to-end tests and the demo: a scratch folder with the agent, a running
# trv-server on a free loopback port with a fresh database, and helpers to look at both.
# Source it, then call e2e_setup AGENT SERVER.

set -euo pipefail
# The folder of these scripts, for the transcript reader beside them.
E2E_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_LIB/../support/own_session.sh"

e2e_fail() {
    echo "FAIL: $*" >&2
    if [ -n "${E2E:-}" ] && [ -f "$E2E/transcript.txt" ]; then
        echo "--- transcript" >&2
        cat "$E2E/transcript.txt" >&2
    fi
    if [ -n "${E2E:-}" ] && [ -f "$E2E/agent/Parcelon.log" ]; then
        echo "--- Parcelon.log" >&2
        tr -d '\r' < "$E2E/agent/Parcelon.log" >&2
    fi
    exit 1
}

e2e_cleanup() {
    if [ -n "${E2E_SERVER_PID:-}" ]; then
        kill "$E2E_SERVER_PID" 2>/dev/null || true
        wait "$E2E_SERVER_PID" 2>/dev/null || true
    fi
    if [ -n "${E2E:-}" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E"; fi
}

# e2e_setup AGENT SERVER [serve options...]: scratch folder, database, dealer D1, server.
e2e_setup() {
    local agent=$1 server=$2
    shift 2
    E2E=$(mktemp -d "${TMPDIR:-/tmp}/trv-e2e.XXXXXX")
    E2E_SERVER=$server
    trap e2e_cleanup EXIT
    mkdir -p "$E2E/agent" "$E2E/rx4/acks" "$E2E/rx4/downloads" "$E2E/rx4/orders"
    own_session "$E2E/session"
    cp "$agent" "$E2E/agent/"
    # A Windows build of the agent runs under Wine, which reaches the Linux files through
    # drive Z:.
    E2E_AGENT=$E2E/agent/$(basename "$agent")
    E2E_WINE=""
    case $agent in *.exe) E2E_WINE=${E2E_WINE_LOADER:-/usr/lib/wine/wine64} ;; esac
    # The agent's icons and other files built beside it come along.
    for icon in "$(dirname "$agent")"/*.ICO; do [ -f "$icon" ] && cp "$icon" "$E2E/agent/"; done
    # The service account's password: in the environment, or, with E2E_PASSWORD_TOOL naming
    # the password tool of the Windows build, stored protected in the settings file.
    E2E_SERVICE_PASSWORD=svc-pw-e2e
    if [ -n "${E2E_PASSWORD_TOOL:-}" ]; then
        unset TRV_SERVICE_PASSWORD
    else
        export TRV_SERVICE_PASSWORD=$E2E_SERVICE_PASSWORD
    fi
    export TRV_UI=headless

    E2E_DB="$E2E/server.db"
    "$server" init --db "$E2E_DB" >/dev/null
    e2e_add_dealer D1 'dealer#pw&1'

    E2E_SERVE_OPTIONS=("$@")
    e2e_start_server 0
    e2e_write_ini
}

# e2e_start_server PORT: starts the server on PORT (0: a free one) with the options of
# e2e_setup; sets E2E_PORT. Its log goes on in server.log.
e2e_start_server() {
    coproc E2E_SERVE {
        TRV_SERVICE_PASSWORD=$E2E_SERVICE_PASSWORD exec "$E2E_SERVER" serve --db "$E2E_DB" \
            --port "$1" "${E2E_SERVE_OPTIONS[@]}" 2>>"$E2E/server.log"
    }
    E2E_SERVER_PID=$E2E_SERVE_PID
    local line=""
    read -r -t 20 -u "${E2E_SERVE[0]}" line || e2e_fail "the server did not start: $(cat "$E2E/server.log")"
    E2E_PORT=${line##*:}
    [ -n "$E2E_PORT" ] || e2e_fail "no port in: $line"
}

# e2e_stop_server: stops the server and waits until it has gone.
e2e_stop_server() {
    kill "$E2E_SERVER_PID"
    wait "$E2E_SERVER_PID" 2>/dev/null || true
    E2E_SERVER_PID=""
}

# e2e_add_dealer ID PASSWORD [options...]
e2e_add_dealer() {
    local id=$1 password=$2
    shift 2
    printf '%s\n' "$password" | "$E2E_SERVER" add-dealer --db "$E2E_DB" --dealer "$id" \
        --password-file - "$@" >/dev/null
}

# e2e_write_ini [ConnectionType]: the agent's Parcelon.ini for the running server.
e2e_write_ini() {
    local type=${1:-WWW}
    {
        "$E2E_SERVER" print-ini --port "$E2E_PORT" --poll-seconds 1
        printf '[SETUP]\nConnectionType=%s\nDUNName=\n' "$type"
    } | sed 's/$/\r/' > "$E2E/agent/Parcelon.ini"
    if [ -n "${E2E_PASSWORD_TOOL:-}" ]; then
        printf '%s\n' "$E2E_SERVICE_PASSWORD" |
            ${E2E_WINE:+"$E2E_WINE"} "$E2E_PASSWORD_TOOL" "$(e2e_agent_path "$E2E/agent/Parcelon.ini")" \
                >/dev/null || e2e_fail "the password tool did not store the password"
        grep -q "$E2E_SERVICE_PASSWORD" "$E2E/agent/Parcelon.ini" &&
            e2e_fail "the service password is in the settings file in the clear"
        grep -q '^Password=.' "$E2E/agent/Parcelon.ini" || e2e_fail "no protected password stored"
    fi
}

# e2e_orders NAME...: order files in rx4/orders and the order list naming them. The list is
# text in the dealer's code page (windows-1252), as the business program writes it, so a
# path with a letter outside ASCII reaches the agent as it is.
e2e_orders() {
    : > "$E2E/rx4/orders.lst"
    for name in "$@"; do
        printf 'ORDER %s\r\nLINE 1 PART-4711 QTY 2\r\n' "$name" > "$E2E/rx4/orders/$name"
        printf '%s\r\n' "$(e2e_agent_path "$E2E/rx4/orders/$name")" |
            iconv -f UTF-8 -t WINDOWS-1252 >> "$E2E/rx4/orders.lst"
    done
}

# e2e_run_agent ARGS...: runs the agent headless; sets E2E_STATUS, keeps the transcript. A run
# that takes longer than E2E_RUN_SECONDS (default 60) is taken for hung and stopped.
e2e_run_agent() {
    E2E_STATUS=0
    timeout "${E2E_RUN_SECONDS:-60}" ${E2E_WINE:+"$E2E_WINE"} "$E2E_AGENT" "$@" > "$E2E/transcript.txt" ||
        E2E_STATUS=$?
    e2e_check_transcript
}

# e2e_check_transcript: every line of the transcript is a JSON object with a "ui" kind.
e2e_check_transcript() {
    local problem
    problem=$(python3 "$E2E_LIB/transcript.py" check "$E2E/transcript.txt" 2>&1) ||
        e2e_fail "malformed transcript: $problem"
}

# The standard command line for dealer D1 with the scratch folders.
e2e_args() {
    printf '%s\n' /d D1 /p 'dealer#pw&1' /l "$(e2e_agent_path "$E2E/rx4/orders.lst")" \
        /a "$(e2e_agent_path "$E2E/rx4/acks")" /u "$(e2e_agent_path "$E2E/rx4/downloads")" \
        /s "$(e2e_agent_path "$E2E/rx4/failure")"
}

# e2e_self_signed_certificate DIR: a certificate for 127.0.0.1 that signs itself, in
# DIR/cert.pem with its key in DIR/key.pem.
e2e_self_signed_certificate() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -addext subjectAltName=IP:127.0.0.1 -keyout "$1/key.pem" -out "$1/cert.pem" \
        2>/dev/null || { echo "FAIL: openssl could not make the certificate" >&2; exit 1; }
}

# e2e_agent_path PATH: the path as the agent names it (Z:\... for the Windows build).
e2e_agent_path() {
    if [ -n "${E2E_WINE:-}" ]; then printf 'Z:%s' "${1//\//\\}"; else printf '%s' "$1"; fi
}

e2e_expect_status() {
    [ "$E2E_STATUS" -eq "$1" ] || e2e_fail "exit code $E2E_STATUS, expected $1"
}

# e2e_expect_line REGEX: a transcript line matches.
e2e_expect_line() {
    e2e_check_transcript
    grep -Eq -- "$1" "$E2E/transcript.txt" || e2e_fail "no transcript line matches: $1"
}

e2e_expect_no_line() {
    e2e_check_transcript
    if grep -Eq -- "$1" "$E2E/transcript.txt"; then e2e_fail "a transcript line matches: $1"; fi
}

# e2e_ui_sequence: the "ui" kinds of the transcript, one per line.
e2e_ui_sequence() {
    python3 "$E2E_LIB/transcript.py" kinds "$E2E/transcript.txt" || echo "(malformed transcript)"
}

# e2e_progress_steps: the steps of the transcript's progress lines, one per line.
e2e_progress_steps() {
    python3 "$E2E_LIB/transcript.py" steps "$E2E/transcript.txt" || echo "(malformed transcript)"
}

# e2e_wait_for TIMEOUT COMMAND...: runs COMMAND until it succeeds or TIMEOUT seconds pass.
e2e_wait_for() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
