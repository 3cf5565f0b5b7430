#!/usr/bin/env bash
# Installs what is missing, builds, and shows one headless run of the agent in a scratch
# folder with a sample configuration.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Parcelon

scratch=$(mktemp -d "${TMPDIR:-/tmp}/parcelon-demo.XXXXXX")
mkdir -p "$scratch/agent" "$scratch/rx4/acks" "$scratch/rx4/downloads"
cp build/agent/Parcelon "$scratch/agent/"
cat > "$scratch/agent/Parcelon.ini" <<INI
[APP]
IISIPAddress=127.0.0.1:9
AckPollPeriodSeconds=2
AuthenticateURL=trv/Authenticate
UploadURL=trv/Upload
[SETUP]
ConnectionType=WWW
DUNName=
INI
echo "== A headless F10 run against a server that does not answer (scratch: $scratch)"
status=0
TRV_UI=headless "$scratch/agent/Parcelon" /f F10 /d DEMO1 /p demo-password \
    /a "$scratch/rx4/acks" /u "$scratch/rx4/downloads" /s "$scratch/rx4/failure" || status=$?
echo "== Exit code: $status"
echo "== Parcelon.log:"
tr -d '\r' < "$scratch/agent/Parcelon.log"
