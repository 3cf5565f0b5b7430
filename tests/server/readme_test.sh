#!/usr/bin/env bash
# Runs every ```sh block of the given Markdown files, each in a scratch folder of its own
# with the built trv-server first on the PATH, so the examples operators paste work as
# they stand. A block right after a line "<!-- not run: REASON -->" is skipped and named.
# A block fails when any of its commands does (bash -e); what it started in the
# background is stopped when it ends.
#
#   readme_test.sh TRV-SERVER FILE.md...
set -euo pipefail
server=$(realpath "$1")
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$server"):$PATH"

failures=0
for markdown in "$@"; do
    rm -rf "$work/blocks"
    mkdir "$work/blocks"
    # Each block to blocks/LINE.sh (LINE: where its fence stands), or to LINE.skip with the
    # reason the source gives.
    awk -v out="$work/blocks" '
        /^<!-- not run: .* -->$/ { reason = $0; sub(/^<!-- not run: /, "", reason);
                                   sub(/ -->$/, "", reason); next }
        !inside && /^```sh[ \t]*$/ { inside = 1; start = NR;
                                     file = out "/" sprintf("%05d", NR) (reason != "" ? ".skip" : ".sh");
                                     if (reason != "") print reason > file;
                                     skipping = reason != ""; reason = ""; next }
        inside && /^```[ \t]*$/ { inside = 0; close(file); next }
        inside { if (!skipping) print > file; next }
        NF { reason = "" }
    ' "$markdown"
    for block in "$work"/blocks/*; do
        [ -e "$block" ] || continue
        line=$((10#$(basename "${block%.*}")))
        if [[ $block == *.skip ]]; then
            echo "readme_test: $markdown:$line: not run ($(cat "$block"))"
            continue
        fi
        scratch="$work/scratch-$line"
        mkdir "$scratch"
        if (cd "$scratch" && bash -e -o pipefail -c "
                trap 'kill \$(jobs -p) 2>/dev/null || true; wait || true' EXIT
                source '$block'" >"$scratch.log" 2>&1); then
            echo "readme_test: $markdown:$line: ran"
        else
            echo "readme_test: $markdown:$line: FAILED" >&2
            sed 's/^/    /' "$scratch.log" >&2
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || { echo "readme_test: $failures block(s) failed" >&2; exit 1; }
