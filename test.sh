#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, and once cross-built for Windows and run
# under Wine (scripts/windows-tests.sh; TRV_SKIP_WINDOWS=1 leaves that out).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
run_build() {  # build folder, extra CMake arguments...
    local folder=$1
    shift
    cmake -S . -B "$folder" -G Ninja "$@" >/dev/null
    cmake --build "$folder" -j "$jobs"
    ctest --test-dir "$folder" --output-on-failure -j "$jobs" --timeout 300
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTRV_SANITIZE=ON

if [ "${TRV_SKIP_WINDOWS:-0}" != 1 ]; then
    scripts/windows-tests.sh
fi

# --- fuzzing: each fuzz target for a short while, with ASan and UBSan (scripts/fuzz.sh;
# TRV_FUZZ_SECONDS sets the time per target, 0 leaves the step out) ---
if [ "${TRV_FUZZ_SECONDS:-20}" != 0 ]; then
    scripts/fuzz.sh "${TRV_FUZZ_SECONDS:-20}"
fi
# --- end of fuzzing ---
