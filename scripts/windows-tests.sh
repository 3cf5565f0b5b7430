#!/usr/bin/env bash
# Builds the Windows programs and their delivery package with mingw-w64 and runs their tests
# under Wine: every test program through ctest (the window tests on a virtual display), the
# agent's headless end-to-end run, a headless installation from the delivery package, and a
# screenshot of the windows, kept in the build folder.
#
#   scripts/windows-tests.sh            build folder build-windows, prefix inside it
#   TRV_WINDOWS_BUILD=dir scripts/windows-tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-windows-deps.sh

# Absolute, so Wine (which reaches it through drive Z:) finds it from any folder.
build=$(realpath -m "${TRV_WINDOWS_BUILD:-build-windows}")
jobs=$(nproc)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
seconds() { date +%s%N; }
elapsed() { echo "$((($(seconds) - $1) / 1000000)) ms"; }

# The build machine's own build first: the server peer for the agent's end-to-end run, and
# the icon drawer, whose message icons go beside the Windows agent and into the Windows
# delivery package (TRV_MESSAGE_ICON_FOLDER).
started=$(seconds)
native=${TRV_NATIVE_BUILD:-build}
if [ ! -f "$native/build.ninja" ]; then
    cmake --preset default -B "$native" >/dev/null
fi
cmake --build "$native" -j "$jobs" --target trv-server trv_agent_icons >/dev/null
icons=$(realpath "$native/agent")
echo "windows-tests: native tools built in $(elapsed "$started")"

# The preset "windows": optimised as the Linux build (-O2) and without debug information,
# whose writing takes a quarter of the cross build's time.
started=$(seconds)
cmake --preset windows -B "$build" -DTRV_WARNINGS_AS_ERRORS=ON \
    -DTRV_MESSAGE_ICON_FOLDER="$icons" >/dev/null
cmake --build "$build" -j "$jobs"
echo "windows-tests: cross build took $(elapsed "$started")"

export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the Linux files in the locale's character set: under a locale that is missing
# or not UTF-8 it folds a letter like "ä" to ASCII, and the tests of folders named outside
# ASCII would test nothing. C.UTF-8 comes with the C library itself.
locale -a | grep -qixE 'c\.utf-?8' || { echo "windows-tests: no C.UTF-8 locale" >&2; exit 1; }
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

# A virtual display of our own; Xvfb picks a free display number and tells it.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
stop() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$display_file"
}
trap stop EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "windows-tests: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$display_file")

# The prefix is made once and reused. Windows open on a virtual desktop of Wine's own: with
# no window manager on the display, every window that closes would stall otherwise.
started=$(seconds)
if [ ! -f "$WINEPREFIX/.trv-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
        >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.trv-ready"
fi
# Wine's server and services start here, detached: started by the first test instead, they
# would hold ctest's output pipe open and ctest would wait for them forever.
"$wineserver" -p
"$wine" wineboot </dev/null >/dev/null 2>&1
echo "windows-tests: wine prefix ready in $(elapsed "$started")"

started=$(seconds)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
echo "windows-tests: tests took $(elapsed "$started")"

# The headless end-to-end run of the Windows agent: F10 against trv-server (the Linux build)
# on a loopback port, the same checks as the Linux agent's run. The message icons drawn by
# the Linux build go beside the Windows agent. Its scratch folder, the agent's folder with
# it, lies in a folder named outside ASCII, as a dealer's may be; the run's checks find the
# files the agent stored under the Linux name in UTF-8. No blank in it: the command line's
# grammar ends a path at a blank, and the scratch folders are named there.
started=$(seconds)
cp "$icons"/W95MBX0?.ICO "$build/agent/"
scratch="$build/e2e/RX4-Händler"
mkdir -p "$scratch"
# The service password reaches the agent as the dealer's installation keeps it: protected
# in Parcelon.ini by TRVPassword, not in the environment.
TMPDIR=$scratch E2E_WINE_LOADER=$wine E2E_PASSWORD_TOOL=$build/agent/trv-password/TRVPassword.exe \
    tests/e2e/f10_upload.sh "$build/agent/Parcelon.exe" \
    "$native/server/trv-server"
echo "windows-tests: end-to-end F10 run took $(elapsed "$started")"

# A TLS server whose certificate is from an authority the system does not trust: the failure
# carries WinHTTP's number for it, not the catch-all.
started=$(seconds)
E2E_WINE_LOADER=$wine tests/e2e/tls_failures.sh "$build/agent/Parcelon.exe" \
    "$native/server/trv-server"
echo "windows-tests: end-to-end TLS failures took $(elapsed "$started")"

# Server addresses as people type them, and a settings file that cannot be read, with the
# Windows agent.
started=$(seconds)
E2E_WINE_LOADER=$wine tests/e2e/settings_files.sh "$build/agent/Parcelon.exe" \
    "$native/server/trv-server"
echo "windows-tests: end-to-end settings runs took $(elapsed "$started")"

# The agent behind the proxy of the user's Internet Options, through a real tinyproxy: in a
# Wine prefix of its own, as the setting would send every other test through the proxy.
started=$(seconds)
WINEPREFIX=$build/wine-prefix-proxy E2E_WINE_LOADER=$wine tests/e2e/proxy_windows.sh \
    "$build/agent/Parcelon.exe" "$native/server/trv-server"
echo "windows-tests: end-to-end proxy runs took $(elapsed "$started")"

# The headless installation from the Windows delivery package (built above with the
# icons) into a temporary RX4 folder, with the control registered by regsvr32.
started=$(seconds)
# The newest archive: its name carries the version.
package=$(ls -t "$build"/TRV-delivery-*-windows-x86_64.zip | head -n 1)
E2E_WINE_LOADER=$wine tests/e2e/installer_delivery_windows.sh "$package"
echo "windows-tests: end-to-end installation took $(elapsed "$started")"

# The screenshot: the Win32 progress window, a transfer window and a message dialog, as a
# person would see them.
started=$(seconds)
shots=$build/screenshots
mkdir -p "$shots"
rm -f "$shots/stop" "$shots/showcase.out"
timeout --kill-after=5 90 "$wine" "$build/tools/window-showcase/window_showcase.exe" \
    "Z:$shots/stop" "Z:$build/agent" >"$shots/showcase.out" 2>&1 &
showcase=$!
for _ in $(seq 300); do
    grep -q shown "$shots/showcase.out" 2>/dev/null && break
    kill -0 "$showcase" 2>/dev/null || break
    sleep 0.1
done
grep -q shown "$shots/showcase.out" || { echo "windows-tests: the windows did not show" >&2; exit 1; }
import -display "$DISPLAY" -window root "$shots/win32-dialog-and-progress.png"
touch "$shots/stop"
wait "$showcase"
echo "windows-tests: screenshot $shots/win32-dialog-and-progress.png in $(elapsed "$started")"
