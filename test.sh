#!/usr/bin/env bash
# Installs what is missing, checks that every source file is formatted as .clang-format
# says, builds, and runs every test: once in a normal build, once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and once cross-built for Windows and run under Wine
# (scripts/windows-tests.sh; TRV_SKIP_WINDOWS=1 leaves that out).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
# The PostgreSQL cases of the server's tests start a cluster of their own (as the user nobody
# when run as root); here they must run, so one that cannot start fails them.
export TRV_REQUIRE_POSTGRES=1
run_build() {  # preset (CMakePresets.json), extra CMake arguments...
    local preset=$1
    shift
    cmake --preset "$preset" -DTRV_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
}

run_build default
# The naming rule and the fault-finding checks of .clang-tidy, on every file of the build
# just configured (it reads build/compile_commands.json).
scripts/check-format.sh --tidy --all
run_build sanitize

if [ "${TRV_SKIP_WINDOWS:-0}" != 1 ]; then
    scripts/windows-tests.sh
fi

# --- fuzzing: each fuzz target for a short while, with ASan and UBSan (scripts/fuzz.sh;
# TRV_FUZZ_SECONDS sets the time per target, 0 leaves the step out) ---
if [ "${TRV_FUZZ_SECONDS:-20}" != 0 ]; then
    scripts/fuzz.sh "${TRV_FUZZ_SECONDS:-20}"
fi
# --- end of fuzzing ---
