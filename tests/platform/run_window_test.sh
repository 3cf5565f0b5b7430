#!/usr/bin/env bash
# Runs a window test on a virtual display of its own, so it needs no display of the
# machine's; without Xvfb it falls back to Qt's offscreen platform. The test gets at most
# two minutes. Usage: run_window_test.sh <test program> <artifacts folder> [arguments...]
set -euo pipefail
program=$1
artifacts=$2
shift 2
mkdir -p "$artifacts"
export TRV_TEST_ARTIFACTS=$artifacts
# In sanitizer builds: what the desktop libraries under Qt keep until exit is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/qt-leaks.supp"

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed: running on the offscreen platform" >&2
    QT_QPA_PLATFORM=offscreen exec timeout 120 "$program" "$@"
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the file once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

status=0
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb timeout 120 "$program" "$@" || status=$?
exit "$status"
