#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, ASan and UBSan in build-fuzz/
# and runs each for the given number of seconds (default 20), one after the other.
#
#   scripts/fuzz.sh [seconds] [target...]     e.g. scripts/fuzz.sh 600 fuzz_received_lists
#
# Each target starts from its seeds in tests/fuzz/<name> and from what earlier runs found
# (build-fuzz/corpus/<name>, kept between runs). A target's own libFuzzer options (a longer
# -max_len, a -dict= of its input's tokens) are in tests/fuzz/<name>.options, one a line. An input that crashes a target, trips a
# sanitizer or breaks a property is saved in build-fuzz/findings/ and the script fails;
# the target's output is in build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
build=build-fuzz

# The preset "fuzz" (CMakePresets.json) is the fuzz build: clang, TRV_FUZZ=ON, in build-fuzz.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz >/dev/null
fi
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for executable in "$build"/tests/fuzz/fuzz_*; do
        [ -x "$executable" ] && targets+=("$(basename "$executable")")
    done
fi

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    corpus=$build/corpus/$name
    log=$build/logs/$target.log
    mkdir -p "$corpus"
    options=()
    if [ -f "tests/fuzz/$name.options" ]; then
        mapfile -t options < <(grep -v -e '^#' -e '^[[:space:]]*$' "tests/fuzz/$name.options")
    fi
    # New inputs go to the first folder; the seeds in the source tree stay as they are.
    if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$target-" "${options[@]}" "$corpus" "tests/fuzz/$name" \
        >"$log" 2>&1; then
        echo "$target: $(grep -E '^#[0-9]+' "$log" | tail -1 | tr -s ' ' | cut -c1-100)"
    else
        echo "$target: FAILED (log: $log)"
        grep -E 'ERROR|Property does not hold|runtime error|Test unit written' "$log" | head -5
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]}"
    exit 1
fi
