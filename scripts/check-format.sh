#!/usr/bin/env bash
# Fails, naming the files, when a C++ source file of the repository differs from what
# clang-format makes of it with the repository's .clang-format. `--fix` formats them instead.
# `--tidy` then also runs clang-tidy with the repository's .clang-tidy (the naming rule and a
# few fault-finding checks) on the C++ files a change touches: those that differ from the
# branch point with main, committed or not; `--tidy --all` on every file of the Linux build.
# clang-tidy reads the compile commands of the default build (build/, or TRV_TIDY_BUILD), so
# that build must be configured; it checks the headers through the files that include them,
# and files the Linux build does not compile (the Windows backends) not at all.
#
#   scripts/check-format.sh [--fix] [--tidy [--all]]
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0 tidy=0 all=0
for argument in "$@"; do
    case $argument in
        --fix) fix=1 ;;
        --tidy) tidy=1 ;;
        --all) all=1 ;;
        *) echo "usage: scripts/check-format.sh [--fix] [--tidy [--all]]" >&2; exit 2 ;;
    esac
done

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ $fix = 1 ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
# One run over every file; each place that differs is reported as "FILE:LINE:COLUMN: error".
if ! report=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
    echo "check-format: not formatted as .clang-format says (scripts/check-format.sh --fix):" >&2
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
    exit 1
fi
echo "check-format: ${#sources[@]} files formatted"
[ $tidy = 1 ] || exit 0

build=${TRV_TIDY_BUILD:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-format: $build/compile_commands.json is missing: configure the default build" >&2
    exit 1
fi
# The files the build compiles, relative to the repository.
mapfile -t compiled < <(python3 -c '
import json, os, sys
root = os.getcwd()
for entry in json.load(open(sys.argv[1])):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if not path.startswith(".."): print(path)' "$build/compile_commands.json" | sort -u)
if [ $all = 1 ]; then
    candidates=("${compiled[@]}")
else
    base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
    mapfile -t candidates < <({ git diff --name-only "$base" -- '*.cpp'; \
        git ls-files --others --exclude-standard -- '*.cpp'; } | sort -u)
fi
mapfile -t files < <(comm -12 <(printf '%s\n' "${candidates[@]}" | sort -u) \
    <(printf '%s\n' "${compiled[@]}"))
if [ ${#files[@]} -eq 0 ] || [ -z "${files[0]}" ]; then
    echo "check-tidy: no file of the build to check"
    exit 0
fi
jobs=${TRV_TIDY_JOBS:-$(nproc)}
if ! printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 8 clang-tidy -p "$build" --quiet \
    2> >(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2); then
    echo "check-tidy: clang-tidy found what .clang-tidy does not allow (above)" >&2
    exit 1
fi
echo "check-tidy: ${#files[@]} files checked"
