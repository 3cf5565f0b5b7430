#!/usr/bin/env bash
# Lists the code that repeats in the programs' and libraries' sources (tests left out) and
# fails when more than a small share of their lines are copies: the same run of at least 8
# lines and 70 tokens in two places. It uses jscpd, a copy detector from the npm registry,
# at a fixed version, installed on first use into build/tools/jscpd (Node.js and npm come
# from Debian's packages). A clone it lists is a place to look, not a verdict: the
# declarations of an interface's overrides repeat by design.
#
#   scripts/check-duplicates.sh [MAX-PERCENT]   (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

max_percent=${1:-1}
jscpd_version=4.3.0
tool_folder=build/tools/jscpd
jscpd=$tool_folder/node_modules/.bin/jscpd

if ! command -v npm >/dev/null; then
    packages=(nodejs npm)
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi
if [ ! -x "$jscpd" ] || [ "$("$jscpd" --version)" != "$jscpd_version" ]; then
    mkdir -p "$tool_folder"
    npm install --prefix "$tool_folder" --silent --no-audit --no-fund "jscpd@$jscpd_version" >/dev/null
fi

report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
"$jscpd" --format cpp,c-header --min-lines 8 --min-tokens 70 --reporters json --silent \
    --output "$report" --ignore "**/build*/**,**/tests/**" \
    agent base common control installer platform server tools wire bench >/dev/null
python3 - "$report/jscpd-report.json" "$max_percent" <<'PY'
import json
import sys

report = json.load(open(sys.argv[1]))
for clone in report["duplicates"]:
    first, second = clone["firstFile"], clone["secondFile"]
    print(f"{first['name']}:{first['start']}-{first['end']} ~ "
          f"{second['name']}:{second['start']}-{second['end']} ({clone['lines']} lines)")
total = report["statistics"]["total"]
print(f"check-duplicates: {total['duplicatedLines']} of {total['lines']} lines are copies "
      f"({total['percentage']} %, at most {sys.argv[2]} %)")
sys.exit(1 if total["percentage"] > float(sys.argv[2]) else 0)
PY
