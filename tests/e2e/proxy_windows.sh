#!/usr/bin/env bash
# The Windows agent behind the proxy of the user's Internet Options, through a real
# tinyproxy on a loopback port: a whole F10 run through it, plain, by a PAC file, and with
# Basic where the setting carries the account; a proxy that wants a login the setting does not give, which
# ends the run as a failure of the line (exit 1), never as a refused dealer; and a server on
# the bypass list, reached straight.
#
# It runs in a Wine prefix of its own (WINEPREFIX, made here once): the proxy setting is the
# prefix user's and would send the requests of every other test through the proxy. The
# setting is written where WinHTTP reads it, the binary DefaultConnectionSettings of
# Internet Settings\Connections, and as the three values Internet Options writes beside it
# (Wine's WinHTTP reads only the former). The server is named "localhost": Wine's WinHTTP
# sends a proxy the path alone, not the whole address, when the server is an IP address.
#
#   WINEPREFIX=DIR E2E_WINE_LOADER=wine64 proxy_windows.sh Parcelon.exe trv-server
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/proxies.sh"
: "${WINEPREFIX:?a Wine prefix of its own}"
wine=${E2E_WINE_LOADER:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
export WINEPREFIX WINEDEBUG=-all

source "$(dirname "$0")/../support/wine_prefix.sh"
wine_prefix_start "$wine"

e2e_setup "$1" "$2"
proxy_folder  # the PAC file and the registry file
proxies=$PROXY_DIR
stop_all() {
    proxy_stop_all
    e2e_cleanup
    [ -n "${E2E_KEEP:-}" ] || "$wineserver" -k 2>/dev/null || true
}
trap stop_all EXIT

# set_user_proxy SERVER BYPASS [PAC]: the user's proxy setting, as Internet Options writes
# it, with the address of a PAC file where given; one registry file, one start of Wine.
set_user_proxy() {
    python3 - "$1" "$2" "${3:-}" > "$proxies/setting.reg" <<'PYTHON'
import struct, sys
server, bypass, pac = sys.argv[1:4]
flags = 0x3 | (0x4 if pac else 0)  # direct, the named proxy, the PAC file
blob = struct.pack("<III", 0x46, 1, flags)
for text in (server, bypass, pac):
    blob += struct.pack("<I", len(text)) + text.encode()
blob += bytes(32)
key = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
quoted = lambda text: '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
print("REGEDIT4\n")
print("[" + key + "\\Connections]")
print('"DefaultConnectionSettings"=hex:' + ",".join("%02x" % b for b in blob) + "\n")
print("[" + key + "]")
print('"ProxyEnable"=dword:00000001')
print('"ProxyServer"=' + quoted(server))
print('"ProxyOverride"=' + quoted(bypass))
PYTHON
    "$wine" regedit /S "$(e2e_agent_path "$proxies/setting.reg")" >/dev/null 2>&1 ||
        e2e_fail "the proxy setting could not be written"
}

mapfile -t args < <(e2e_args)
# F10 for dealer D1 with the server named localhost; sets E2E_STATUS.
f10_run() {
    e2e_orders A1.TXT
    : > "$E2E/rx4/failure"
    e2e_write_ini
    sed -i "s/^IISIPAddress=127\.0\.0\.1:/IISIPAddress=localhost:/" "$E2E/agent/Parcelon.ini"
    rm -f "$E2E/agent/Parcelon.log"
    e2e_run_agent /f F10 /o N "${args[@]}"
}

# passed_through LOG: the proxy's log shows the login going through it.
passed_through() {
    grep -q "Request (file descriptor [0-9]*): GET http://localhost:$E2E_PORT/" "$1"
}

expect_upload() {
    e2e_expect_status 0
    [ ! -e "$E2E/rx4/failure" ] || e2e_fail "$1: the marker file is still there"
    e2e_expect_line '^\{"ui":"dialog","style":64,"title":"TRV","text":"1 order file\(s\) received\."'
}

# The named proxy, no login.
proxy_start_tinyproxy
plain_port=$PROXY_PORT plain_log=$PROXY_LOG
set_user_proxy "127.0.0.1:$PROXY_PORT" ""
f10_run
expect_upload "plain proxy"
passed_through "$plain_log" || e2e_fail "the run did not go through the proxy: $(cat "$plain_log")"
echo "proxy: F10 through the named proxy"

# A PAC file names the proxy; it outweighs the named proxy of the setting (gone here).
printf 'function FindProxyForURL(url, host) {\n  return "PROXY 127.0.0.1:%s";\n}\n' \
    "$plain_port" > "$proxies/proxy.pac"
pac_port=$(proxy_free_port)
python3 -m http.server "$pac_port" --bind 127.0.0.1 --directory "$proxies" >/dev/null 2>&1 &
PROXY_PIDS+=($!)
e2e_wait_for 20 curl -s -o /dev/null --noproxy '*' "http://127.0.0.1:$pac_port/proxy.pac" ||
    e2e_fail "the PAC file's server did not start"
before=$(grep -c "Request (file descriptor" "$plain_log" || true)
set_user_proxy "127.0.0.1:$(proxy_free_port)" "" "http://127.0.0.1:$pac_port/proxy.pac"
f10_run
expect_upload "PAC file"
[ "$(grep -c "Request (file descriptor" "$plain_log")" -gt "$before" ] ||
    e2e_fail "the run did not go through the PAC file's proxy"
echo "proxy: F10 through the proxy of a PAC file"

# A proxy that asks for Basic: the account in the setting answers it.
proxy_start_tinyproxy trvproxy 'px-s3cret'
basic_port=$PROXY_PORT basic_log=$PROXY_LOG
set_user_proxy "trvproxy:px-s3cret@127.0.0.1:$basic_port" ""
f10_run
expect_upload "Basic proxy"
passed_through "$basic_log" || e2e_fail "the run did not go through the Basic proxy"
grep -q 'px-s3cret' "$E2E/agent/Parcelon.log" "$E2E/transcript.txt" 2>/dev/null &&
    e2e_fail "the proxy's password reached the log or the transcript"
echo "proxy: F10 through a proxy that asks for Basic"

# The same proxy without the account: a failure of the line with the proxy's words.
set_user_proxy "127.0.0.1:$basic_port" ""
f10_run
e2e_expect_status 1
e2e_expect_no_line 'Login failed'
log=$(tr -d '\r' < "$E2E/agent/Parcelon.log")
grep -qi 'proxy' <<< "$log" || e2e_fail "the report does not name the proxy: $log"
grep -q '407' <<< "$log" || e2e_fail "the report does not give the proxy's status: $log"
[ -e "$E2E/rx4/failure" ] || e2e_fail "refused by the proxy: the marker went"
echo "proxy: refused by the proxy: $(grep -m1 '^Description' <<< "$log")"

# A server on the bypass list is reached straight, even with the proxy gone.
set_user_proxy "127.0.0.1:$(proxy_free_port)" "localhost"
f10_run
expect_upload "bypassed server"
echo "proxy: the bypass list goes around the proxy"
echo "proxy (Windows): all checks passed"
