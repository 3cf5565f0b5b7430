#!/usr/bin/env bash
# The Windows delivery package under Wine: unpacked into an empty folder, it installs the
# agent headless into an RX4 folder given on the command line, registering the control
# with the system's regsvr32; the installed agent then runs from there. A second run
# replaces the files; a missing RX4 folder stops the installer before anything is done.
# The folders are named outside ASCII, as a dealer's may be, and outside the system's ANSI
# code page too: every path the programs open or hand on must keep its letters. The package
# folder, which only the installer's own file name leads to, also holds blanks; the RX4
# folder, which the command line names, cannot (its grammar ends the folder at a blank).
#
#   installer_delivery_windows.sh TRV-delivery-windows.zip
#
# WINEPREFIX names a prepared prefix with Wine's server running (scripts/windows-tests.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive=$(realpath "$1")
wine=${E2E_WINE_LOADER:-/usr/lib/wine/wine64}
work=$(mktemp -d "${TMPDIR:-/tmp}/trv-e2e-install.XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }

# Paths as the Windows programs name them: the Linux files are drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A text as it stands in a JSON string of the transcript.
json() { printf '%s' "${1//\\/\\\\}"; }

package="$work/TRV Händler Δ"
rx4="$work/RX4-Händler-Δ"
mkdir -p "$package" "$rx4"
(cd "$package" && cmake -E tar xf "$archive")
echo "RX4" > "$rx4/rx4.exe"
target="$rx4/trv_zor"
control=$(winpath "$target/zorActiveX.ocx")
cleanup() {
    # The control's registration must not outlive the folder it points into.
    "$wine" "C:\\windows\\system32\\regsvr32.exe" /u /s "$control" </dev/null >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

for file in TRVInstall.exe TRVInstall.ini zorActiveX.ocx Files/TRV/Parcelon.exe \
    Files/TRV/TRVPassword.exe Files/TRV/Parcelon.ini Files/TRV/W95MBX01.ICO Files/TRV/W95MBX02.ICO Files/TRV/W95MBX03.ICO \
    Files/TRV/W95MBX04.ICO; do
    [ -f "$package/$file" ] || fail "the package lacks $file"
done
grep -q '^Register' "$package/TRVInstall.ini" && fail "the package overrides the default registration"

expected_transcript() {
    cat <<LINES
{"ui":"process","command":"$(json "C:\\windows\\system32\\regsvr32.exe $control /s")","window":"hidden","wait":true}
{"ui":"progress","step":"first","value":5,"title":"Installing TRV files..."}
{"ui":"progress-closed"}
{"ui":"unload-all"}
{"ui":"progress","step":"last","value":100,"title":"Complete."}
{"ui":"messagebox","style":0,"title":"TRV","text":"Installation complete."}
{"ui":"messagebox","style":48,"title":"TRVInstall","text":"The agent cannot log in to the server yet: no service account password is set up for it in $(json "$(winpath "$target")\\Parcelon.ini"). Give it in section SERVICE of that file: on Linux PasswordFile naming a file that holds the password on its first line and that only its owner can read (chmod 600); on Windows Password, stored protected with TRVPassword beside the agent. The environment variable TRV_SERVICE_PASSWORD of the agent's user also gives it."}
{"ui":"progress-closed"}
{"ui":"unload-all"}
LINES
}

# The class's in-process server, from whichever hive the registration chose. Exported to a
# file, which reg writes in UTF-16: its console output would fold letters outside the
# console's code page.
registered_server() {
    local key='Software\Classes\CLSID\{2105750D-5484-458C-A507-295C57C0369B}\InprocServer32'
    local exported="$work/server.reg"
    for hive in HKCU HKLM; do
        rm -f "$exported"
        "$wine" reg export "$hive\\$key" "$(winpath "$exported")" /y </dev/null >/dev/null 2>&1 ||
            continue
        iconv -f UTF-16 -t UTF-8 "$exported" | tr -d '\r' | sed -n 's/^@="\(.*\)"$/\1/p' |
            sed 's/\\\\/\\/g'
    done
}

for run in first second; do
    status=0
    (cd "$package" && TRV_UI=headless timeout 120 "$wine" TRVInstall.exe /p "$(winpath "$rx4")" \
        </dev/null > "$work/transcript.txt") || status=$?
    python3 "$here/transcript.py" check "$work/transcript.txt" || fail "malformed transcript"
    [ "$status" -eq 0 ] || fail "$run run: exit code $status: $(cat "$work/transcript.txt")"
    diff <(expected_transcript) "$work/transcript.txt" || fail "$run run: transcript differs"
    for file in Parcelon.exe Parcelon.ini TRVPassword.exe zorActiveX.ocx W95MBX01.ICO W95MBX04.ICO; do
        [ -f "$target/$file" ] || fail "$run run: $file not installed"
    done
    cmp -s "$package/Files/TRV/Parcelon.exe" "$target/Parcelon.exe" || fail "$run run: the agent differs"
    cmp -s "$package/zorActiveX.ocx" "$target/zorActiveX.ocx" || fail "$run run: the control differs"
    [ "$(grep -c '^ConnectionType=WWW' "$target/Parcelon.ini")" -eq 1 ] || fail "$run run: ConnectionType"
    [ "$(grep -c $'^DUNName=\r$' "$target/Parcelon.ini")" -eq 1 ] || fail "$run run: DUNName"
    grep -q '^IISIPAddress=' "$target/Parcelon.ini" || fail "$run run: section APP is gone"
    # Wine's registry can answer a query in another process a moment before it shows what the
    # installer's regsvr32 wrote; a registration that never shows is the failure.
    control_registered() { [ "$(registered_server)" = "$control" ]; }
    for _ in $(seq 50); do
        control_registered && break
        sleep 0.1
    done
    control_registered || fail "$run run: the control is not registered: '$(registered_server)'"
    echo "stale" > "$target/Parcelon.exe"
    chmod a-w "$target/Parcelon.exe"  # read-only: replaced all the same
done

# Wine reached the folders by their own names: under a locale that folds "ä" to ASCII the
# installer would have made folders of other names beside them, or found none.
[ "$(cd "$work" && ls -d RX4* TRV*)" = "$(basename "$rx4")"$'\n'"$(basename "$package")" ] ||
    fail "the folders' names did not reach the file system as they are: $(ls "$work")"

# The installed agent starts from its folder and keeps its transcript and log there. With
# no server at the configured address it reports a failure; that is all it can do here.
chmod u+w "$target/Parcelon.exe"
cp "$package/Files/TRV/Parcelon.exe" "$target/Parcelon.exe"
sed -i 's/^IISIPAddress=.*/IISIPAddress=127.0.0.1:1\r/' "$target/Parcelon.ini"
printf '[SERVICE]\r\nRetrySeconds=0\r\n' >> "$target/Parcelon.ini"  # no pauses for a restart
status=0
(cd / && TRV_UI=headless timeout 120 "$wine" "$target/Parcelon.exe" /f F10 /d D1 /p pw \
    </dev/null > "$work/agent.txt") || status=$?
python3 "$here/transcript.py" check "$work/agent.txt" || fail "malformed transcript"
[ "$status" -ne 127 ] && [ "$status" -lt 124 ] || fail "the agent did not run: $status"
head -n 1 "$work/agent.txt" | grep -qx '{"ui":"progress","step":0,"value":5,"title":"Initializing..."}' ||
    fail "agent transcript: $(cat "$work/agent.txt")"
[ -s "$target/Parcelon.log" ] || fail "the agent wrote no log beside itself"
grep -q 'http://127.0.0.1:1/' "$work/agent.txt" ||
    fail "the agent did not use the settings beside itself: $(cat "$work/agent.txt")"

# Without an RX4 folder nothing is installed.
status=0
(cd "$package" && TRV_UI=headless timeout 120 "$wine" TRVInstall.exe /p "$(winpath "$work/none")" \
    </dev/null > "$work/transcript.txt") || status=$?
python3 "$here/transcript.py" check "$work/transcript.txt" || fail "malformed transcript"
[ "$status" -eq 2 ] || fail "missing RX4 folder: exit code $status"
[ "$(grep -c '"messagebox"' "$work/transcript.txt")" -eq 1 ] || fail "message not shown once"
grep -q 'You must have RX4 installed for this update.  Installation now exiting.' \
    "$work/transcript.txt" || fail "missing RX4 message: $(cat "$work/transcript.txt")"
[ ! -e "$work/none" ] || fail "something was created for a missing RX4 folder"
echo "installer delivery (Windows): all checks passed"
