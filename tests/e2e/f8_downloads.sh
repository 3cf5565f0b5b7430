#!/usr/bin/env bash
# F8 and F5: acknowledgements (not in F5) and downloads arrive, the server's queues empty,
# and the download-complete page is opened once files were stored.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
export BROWSER=/usr/bin/true
printf 'ACK FOR ORDER 1\nLINE 2\n' > "$E2E/ack1.ack"
printf 'price list \xfc\n' > "$E2E/prices.dat"
"$E2E_SERVER" queue-ack --db "$E2E_DB" --dealer D1 --file "$E2E/ack1.ack" --name ORDER1.ACK
"$E2E_SERVER" queue-download --db "$E2E_DB" --dealer D1 --file "$E2E/prices.dat" \
    --name 'D:\DATA\PRICES.DAT' --description 'Price list'

mapfile -t args < <(e2e_args)
# F5 first: it fetches the download but leaves the acknowledgement waiting.
e2e_run_agent /f F5 /o N "${args[@]}"
e2e_expect_status 0
cmp -s "$E2E/prices.dat" "$E2E/rx4/downloads/PRICES.DAT" || e2e_fail "download differs"
[ -z "$(ls "$E2E/rx4/acks")" ] || e2e_fail "an F5 run fetched acknowledgements"
e2e_expect_line '^\{"ui":"shell-open","program":"/usr/bin/true","argument":"http://127\.0\.0\.1:[0-9]+/trv/DownloadComplete\?DealerID=D1"\}$'
"$E2E_SERVER" list-downloads --db "$E2E_DB" --dealer D1 | grep -q '^downloaded' ||
    e2e_fail "the download was not marked"

e2e_run_agent /f F8 /o N "${args[@]}"
e2e_expect_status 0
[ "$(tr -d '\r' < "$E2E/rx4/acks/ORDER1.ACK")" = "$(printf 'ACK FOR ORDER 1\nLINE 2')" ] ||
    e2e_fail "acknowledgement text: $(od -c "$E2E/rx4/acks/ORDER1.ACK" | head)"
grep -q $'\r\n' "$E2E/rx4/acks/ORDER1.ACK" || e2e_fail "acknowledgement not written with CR LF"
e2e_expect_line '"text":"1 acknowledgment file\(s\) downloaded\."'
e2e_expect_no_line '"ui":"shell-open"'
[ -z "$("$E2E_SERVER" list-acks --db "$E2E_DB" --dealer D1)" ] || e2e_fail "acknowledgement not purged"
echo "f8 downloads: all checks passed"
