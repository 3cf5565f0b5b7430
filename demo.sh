#!/usr/bin/env bash
# Installs what is missing, builds, and shows one round trip: trv-server on a free loopback
# port with a fresh database and a demo dealer, and a headless F10 run of Parcelon that
# sends two orders, then polls until their acknowledgements and a queued download have
# arrived and the dealer has logged off.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Parcelon trv-server

source tests/e2e/lib.sh
E2E_KEEP=1  # the scratch folder stays for a look afterwards
e2e_setup build/agent/Parcelon build/server/trv-server --queue-acks
export BROWSER=/usr/bin/true  # the demo opens no real browser; headless mode only reports it
e2e_orders A1.TXT B2.TXT
: > "$E2E/rx4/failure"
printf 'PART-4711;12.50\r\nPART-4712;7.95\r\n' > "$E2E/prices.csv"
"$E2E_SERVER" queue-download --db "$E2E_DB" --dealer D1 --file "$E2E/prices.csv" \
    --description "Price list December" >/dev/null

echo "== Scratch folder: $E2E (server on 127.0.0.1:$E2E_PORT)"
echo "== Parcelon /f F10 /o Y, headless; the transcript:"
mapfile -t args < <(e2e_args)
( TRV_UI=headless "$E2E/agent/Parcelon" /f F10 /o Y "${args[@]}" | tee "$E2E/transcript.txt"
  echo "${PIPESTATUS[0]}" > "$E2E/status" ) &

arrived() { [ -f "$E2E/rx4/acks/A1.ACK" ] && [ -f "$E2E/rx4/acks/B2.ACK" ] &&
            [ -f "$E2E/rx4/downloads/prices.csv" ]; }
e2e_wait_for 40 arrived || e2e_fail "the acknowledgements and the download did not arrive"
echo "== The files arrived; the dealer logs off in the web application (here: the script)"
"$E2E_SERVER" logoff --db "$E2E_DB" --dealer D1
e2e_wait_for 40 test -s "$E2E/status" || e2e_fail "the agent did not stop"
echo "== Exit code: $(cat "$E2E/status")"
echo "== Marker file $( [ -e "$E2E/rx4/failure" ] && echo "still there" || echo "deleted")"
echo "== Orders on the server:"
"$E2E_SERVER" list-orders --db "$E2E_DB"
for file in "$E2E"/rx4/acks/* "$E2E"/rx4/downloads/*; do
    echo "== ${file#"$E2E"/}:"
    tr -d '\r' < "$file"
done
echo "== Parcelon.log:"
if [ -f "$E2E/agent/Parcelon.log" ]; then tr -d '\r' < "$E2E/agent/Parcelon.log"; else echo "(empty: nothing failed)"; fi
