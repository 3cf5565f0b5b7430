#!/usr/bin/env bash
# Kills the agent with SIGKILL at random moments while it stores a long acknowledgement list
# and a large download from trv-server. After each kill, every file under a final name is
# complete and everything the server purged or marked is on disk; after the next complete
# runs, everything queued arrived exactly once and no temporary file stayed. Odd rounds kill
# at a random moment of the run; even rounds as soon as a store's temporary file shows, so
# that the leftovers of a killed store are met by the next run.
#
# kill_during_store.sh AGENT SERVER [ROUNDS]
#   ROUNDS (or KILL_ROUNDS, default 5): kills, each of a fresh batch.
#   KILL_ACKS (default 2000), KILL_DOWNLOAD_MB (default 20): the size of each batch.
#   KILL_SEED: repeats the random moments of an earlier run (it prints its seed).
source "$(dirname "$0")/../e2e/lib.sh"

agent=$1 server=$2
rounds=${3:-${KILL_ROUNDS:-5}}
ack_count=${KILL_ACKS:-2000}
download_mb=${KILL_DOWNLOAD_MB:-20}
seed=${KILL_SEED:-$((RANDOM * 32768 + RANDOM))}
RANDOM=$seed
echo "kill during store: $rounds rounds, $ack_count acknowledgements and $download_mb MB each, seed $seed"

# One list answer carries the whole batch of acknowledgements: one long store to interrupt.
e2e_setup "$agent" "$server" --list-records $((ack_count < 10000 ? ack_count : 10000))
export BROWSER=/usr/bin/true
mapfile -t args < <(e2e_args)
# A complete run stores a whole batch, flushing the file system it shares with everything else
# on the machine: 2 to 11 seconds here, 27 while two other writers filled the page cache. The
# hang guard allows a loaded machine four times that; ctest's time-out bounds the whole test.
export E2E_RUN_SECONDS=${E2E_RUN_SECONDS:-120}
queued=$E2E/queued
acks=$E2E/rx4/acks
downloads=$E2E/rx4/downloads

# queue_batch ROUND: a batch of acknowledgements and downloads, kept in $queued as queued.
queue_batch() {
    local round=$1 i
    rm -rf "$queued"
    mkdir -p "$queued/acks" "$queued/downloads"
    for ((i = 1; i <= ack_count; i++)); do
        printf 'ACK R%d-%d\r\nORDER %d ACCEPTED\r\n%0*d\r\n' "$round" "$i" "$i" \
            $((i % 700 + 1)) 0 > "$queued/acks/R${round}_$i.ACK"
    done
    "$E2E_SERVER" queue-ack --db "$E2E_DB" --dealer D1 --folder "$queued/acks" >/dev/null
    head -c $((download_mb * 1024 * 1024)) /dev/urandom > "$queued/downloads/R${round}_BIG.DAT"
    printf 'PRICES R%d\r\n' "$round" > "$queued/downloads/R${round}_PRICES.DAT"
    local file
    for file in "$queued"/downloads/*; do
        "$E2E_SERVER" queue-download --db "$E2E_DB" --dealer D1 --file "$file" \
            --description "$(basename "$file")" >/dev/null
    done
}

# check_on_disk WHEN: every file under a final name is one that was queued, complete;
# everything the server no longer offers (purged, or marked downloaded) is on disk.
check_on_disk() {
    local when=$1 kind stored unexpected differing
    for kind in acks downloads; do
        stored=$(ls -A "$E2E/rx4/$kind" | grep -v '^\.trv-.*\.tmp$' | sort || true)
        unexpected=$(comm -23 <(printf '%s\n' "$stored" | sed '/^$/d') <(ls -A "$queued/$kind" | sort) | head -n 3)
        [ -z "$unexpected" ] || e2e_fail "$when: $kind holds files never queued: $unexpected"
        [ -n "$stored" ] || continue
        # One checksum pass over each side instead of a comparison per file.
        differing=$(diff <(cd "$E2E/rx4/$kind" && printf '%s\n' "$stored" | xargs -d '\n' md5sum) \
            <(cd "$queued/$kind" && printf '%s\n' "$stored" | xargs -d '\n' md5sum) | head -n 4 || true)
        [ -z "$differing" ] || e2e_fail "$when: $kind files incomplete or different: $differing"
    done
    local missing offered_acks offered_downloads
    offered_acks=$(server_list list-acks)
    missing=$(comm -23 <(ls "$queued/acks" | sort) \
        <(printf '%s\n' "$offered_acks" | sed '/^$/d' | cut -f2 | sort) |
        comm -23 - <(ls "$acks" | sort) | head -n 3)
    [ -z "$missing" ] || e2e_fail "$when: purged but not on disk: $missing"
    offered_downloads=$(server_list list-downloads)
    local state name
    while IFS=$'\t' read -r state _ name _; do
        [ "$state" = downloaded ] && [ -f "$queued/downloads/$name" ] || continue
        [ -f "$downloads/$name" ] || e2e_fail "$when: $name was marked but is not on disk"
    done <<< "$offered_downloads"
}

# server_list COMMAND: what the server's list-acks or list-downloads prints for D1. A listing
# that fails fails the test under its own name: read as empty, it would pass for everything
# purged.
server_list() {
    local listing
    listing=$("$E2E_SERVER" "$1" --db "$E2E_DB" --dealer D1 2>"$E2E/server_list.err") ||
        e2e_fail "the server's $1 failed: $(cat "$E2E/server_list.err")"
    printf '%s' "$listing"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The first kill falls within this many milliseconds; later ones within the time a complete
# run took.
window_ms=${KILL_WINDOW_MS:-3000}
interrupted=0
for ((round = 1; round <= rounds; round++)); do
    queue_batch "$round"
    "$E2E_AGENT" /f F8 /o N "${args[@]}" > "$E2E/transcript.txt" 2>&1 &
    pid=$!
    if ((round % 2 == 0)); then
        # Every other kill comes while a store is writing: a random moment rarely does.
        moment="in a store"
        deadline=$((SECONDS + 60))
        until compgen -G "$acks/.trv-*.tmp" >/dev/null ||
            compgen -G "$downloads/.trv-*.tmp" >/dev/null; do
            if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
                moment="without a store seen"
                break
            fi
            sleep 0.002
        done
    else
        delay_ms=$((RANDOM % window_ms))
        moment="after $delay_ms ms"
        sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
    fi
    if kill -9 "$pid" 2>/dev/null; then interrupted=$((interrupted + 1)); fi
    wait "$pid" 2>/dev/null || true
    check_on_disk "round $round, killed $moment"
    leftovers=$(ls -A "$acks" "$downloads" | grep -c '^\.trv-.*\.tmp$' || true)

    # Complete runs until the server has nothing left (one, unless the batch is larger than
    # a list answer may be).
    started=$(now_ms)
    for ((run = 1; ; run++)); do
        e2e_run_agent /f F8 /o N "${args[@]}"
        e2e_expect_status 0
        offered_acks=$(server_list list-acks)
        offered_downloads=$(server_list list-downloads)
        [ -z "$offered_acks" ] && ! grep -q '^pending' <<< "$offered_downloads" && break
        [ "$run" -lt 5 ] || e2e_fail "round $round: the queues did not empty in $run runs"
    done
    window_ms=$(($(now_ms) - started))
    [ "$window_ms" -gt 0 ] || window_ms=1
    check_on_disk "round $round, after the complete runs"
    for kind in acks downloads; do
        [ "$(ls -A "$E2E/rx4/$kind" | grep -c '^\.trv-.*\.tmp$')" -eq 0 ] ||
            e2e_fail "round $round: temporary files stayed in $kind: $(ls -A "$E2E/rx4/$kind" | grep '^\.trv-' | head)"
        [ "$(ls -A "$E2E/rx4/$kind" | wc -l)" -eq "$(ls -A "$queued/$kind" | wc -l)" ] ||
            e2e_fail "round $round: $kind holds $(ls -A "$E2E/rx4/$kind" | wc -l) files, $(ls -A "$queued/$kind" | wc -l) were queued"
    done
    # The business program takes the files away before the next batch.
    rm -f "$acks"/* "$downloads"/*
    echo "round $round: killed $moment ($leftovers temporary files left)," \
        "complete in $run run(s) of $window_ms ms"
done
echo "kill during store: all checks passed ($interrupted of $rounds kills hit a running agent)"
