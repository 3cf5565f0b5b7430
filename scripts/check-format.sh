#!/usr/bin/env bash
# Fails, naming the files, when a C++ source file of the repository differs from what
# clang-format makes of it with the repository's .clang-format. `--fix` formats them instead.
#
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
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
