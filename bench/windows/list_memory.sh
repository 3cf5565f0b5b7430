#!/usr/bin/env bash
# Measures under Wine the peak working set's growth of the Windows build reading the lists
# the server sends: a download of 50 MB and of 200 MB (one file in base64 lines), and lists of
# 100,000 small downloads and of 100,000 acknowledgements; each read as it arrives
# (streamed) and, for comparison, gathered whole and read as a document (whole), as the agent
# read lists before. The answers are written once into a scratch folder and served by
# Python's static file server on a loopback port.
#
#   bench/windows/list_memory.sh [BUILD]     BUILD: the Windows build folder (build-windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-windows}")
exe=$build/bench/windows/list_memory.exe
[ -f "$exe" ] || { echo "list_memory: build the target list_memory in $build first" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
scratch=$(mktemp -d)
server_pid=
stop() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap stop EXIT

python3 - "$scratch" <<'PY'
import base64, os, random, sys
folder = sys.argv[1]
def large(megabytes):
    with open(os.path.join(folder, f"large{megabytes}.xml"), "wb") as out:
        out.write(b"<files><file><name>LARGE.BIN</name><data>")
        generator = random.Random(11)
        for _ in range(megabytes * 16):
            out.write(base64.encodebytes(generator.randbytes(65536 - 65536 % 57)))
        out.write(b"</data><description>Catalogue</description></file></files>")
def many(name, count, record):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(b"<" + name.split(".")[0].encode() + b">")
        for number in range(count):
            out.write(record(number).encode())
        out.write(b"</" + name.split(".")[0].encode() + b">")
large(50)
large(200)
many("files.xml", 100000, lambda n: f"<file><name>DL{n}.BIN</name><data>"
     + base64.b64encode(bytes([n % 256]) * 100).decode()
     + f"</data><description>Part list {n}</description></file>")
many("acks.xml", 100000, lambda n: f"<ack><name>ACK{n}.ACK</name><text>Order {n}: 12 x part "
     "4711-0815 confirmed, delivery next week, thank you\n</text></ack>")
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$scratch" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
    sleep 0.1
done

# Started detached: Wine's server and services would hold this script's output open.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
"$wine" wineboot </dev/null >/dev/null 2>&1
for answer in large50 large200 files acks; do
    for mode in ${TRV_LIST_MEMORY_MODES:-answer streamed whole}; do
        printf '%-9s ' "$answer"
        "$wine" "$exe" "http://127.0.0.1:$port/$answer.xml" "$mode" </dev/null 2>&1 | tr -d '\r' ||
            true
    done
done
/usr/lib/wine/wineserver -k
