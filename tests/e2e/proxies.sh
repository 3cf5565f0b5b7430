# Real proxies from Debian's packages for the end-to-end tests: tinyproxy (no login, or
# Basic) and squid (Digest with its file helper, or NTLM with its helper that takes any
# credentials), each on a free loopback port with its configuration, pid and logs in a
# folder of its own, stopped by proxy_stop_all (which the test's exit trap calls). Source
# it after lib.sh.

PROXY_PIDS=()
PROXY_DIRS=()

# proxy_free_port: a loopback port nothing listens on (it was free a moment ago).
proxy_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# proxy_launch LOG MARKER COMMAND...: starts the proxy and waits until LOG says MARKER (that
# it listens on its port; a connection alone might reach another program that took the
# port first); false when the proxy ended instead, or did not get there in 20 seconds.
proxy_launch() {
    local log=$1 marker=$2 pid deadline=$((SECONDS + 20))
    shift 2
    "$@" &
    pid=$!
    until grep -qs -- "$marker" "$log"; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
    done
    PROXY_PIDS+=("$pid")
}

# proxy_folder: sets PROXY_DIR to a new folder for one proxy's files; a proxy started as
# root drops to a user of its own, which must be able to write there.
proxy_folder() {
    PROXY_DIR=$(mktemp -d "${OWN_SESSION_MACHINE_TMPDIR:-${TMPDIR:-/tmp}}/trv-proxy.XXXXXX")
    PROXY_DIRS+=("$PROXY_DIR")
}

# proxy_start_tinyproxy [USER PASSWORD]: sets PROXY_PORT and PROXY_LOG; with a user, the
# proxy asks for Basic credentials.
proxy_start_tinyproxy() {
    local dir attempt
    proxy_folder
    dir=$PROXY_DIR
    PROXY_LOG=$dir/tinyproxy.log
    for attempt in 1 2 3 4 5; do
        PROXY_PORT=$(proxy_free_port)
        rm -f "$PROXY_LOG"
        proxy_write_tinyproxy_conf "$dir" "$@"
        proxy_launch "$PROXY_LOG" "listening on fd" \
            tinyproxy -d -c "$dir/tinyproxy.conf" > "$dir/out.log" 2>&1 && return 0
    done
    e2e_fail "tinyproxy did not start: $(cat "$dir/out.log" "$PROXY_LOG" 2>/dev/null)"
}

proxy_write_tinyproxy_conf() {
    local dir=$1
    shift
    {
        printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n' "$PROXY_PORT"
        printf 'LogFile "%s"\nLogLevel Info\nPidFile "%s/tinyproxy.pid"\n' "$PROXY_LOG" "$dir"
        # Running as root it would warn and stay root; a test proxy needs nothing of root's.
        [ "$(id -u)" -ne 0 ] || printf 'User nobody\nGroup nogroup\n'
        [ $# -lt 2 ] || printf 'BasicAuth %s %s\n' "$1" "$2"
    } > "$dir/tinyproxy.conf"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$dir"
}

# proxy_start_squid digest USER PASSWORD | proxy_start_squid ntlm: squid asking for Digest
# credentials, which its file helper checks, or for NTLM (its fake helper takes any user);
# sets PROXY_PORT and PROXY_LOG (its access log, one line a request, with the user who
# logged in).
proxy_start_squid() {
    local dir attempt
    proxy_folder
    dir=$PROXY_DIR
    PROXY_LOG=$dir/access.log
    for attempt in 1 2 3 4 5; do
        PROXY_PORT=$(proxy_free_port)
        rm -f "$dir/cache.log"
        proxy_write_squid_conf "$dir" "$@"
        # A service name of its own keeps its shared memory apart from any other squid's.
        proxy_launch "$dir/cache.log" "Accepting HTTP Socket connections" \
            squid -N -n "trv$PROXY_PORT" -f "$dir/squid.conf" > "$dir/out.log" 2>&1 && return 0
    done
    e2e_fail "squid did not start: $(cat "$dir/out.log" "$dir/cache.log" 2>/dev/null)"
}

proxy_write_squid_conf() {
    local dir=$1 login
    shift
    if [ "$1" = digest ]; then
        printf '%s:%s\n' "$2" "$3" > "$dir/passwords"
        login="auth_param digest program /usr/lib/squid/digest_file_auth $dir/passwords
auth_param digest children 1 startup=1 idle=1
auth_param digest realm Company proxy"
    else
        login="auth_param ntlm program /usr/lib/squid/ntlm_fake_auth
auth_param ntlm children 1 startup=1 idle=1"
    fi
    cat > "$dir/squid.conf" <<CONF
http_port 127.0.0.1:$PROXY_PORT
pid_filename $dir/squid.pid
access_log stdio:$PROXY_LOG
cache_log $dir/cache.log
cache_store_log none
cache deny all
cache_mem 8 MB
coredump_dir $dir
netdb_filename none
pinger_enable off
shutdown_lifetime 0 seconds
$login
acl local_clients src 127.0.0.1
acl logged_in proxy_auth REQUIRED
http_access allow local_clients logged_in
http_access deny all
CONF
    # Started as root, squid runs as the user it was built for (proxy on Debian).
    [ "$(id -u)" -ne 0 ] || chown -R proxy:proxy "$dir"
}

# Each proxy is told at once, since squid takes a while to shut down cleanly.
proxy_stop_all() {
    local pid dir
    for pid in "${PROXY_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PROXY_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    PROXY_PIDS=()
    for dir in "${PROXY_DIRS[@]}"; do rm -rf "$dir"; done
    PROXY_DIRS=()
}

# proxy_use ADDRESS: the agent's requests go through ADDRESS, as a user's environment says.
proxy_use() {
    export http_proxy=$1 https_proxy=$1
    unset no_proxy NO_PROXY HTTPS_PROXY ALL_PROXY all_proxy
}
