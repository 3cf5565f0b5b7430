#!/usr/bin/env bash
# The delivery package, unpacked into an empty folder, installs the agent headless into an
# RX4 folder given on the command line; the installed agent then runs from there. A second
# run replaces the files; a missing RX4 folder stops the installer before anything is done.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../support/own_session.sh"
own_session "$work/session"
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/package" "$work/rx4" "$work/data"
tar -xzf "$archive" -C "$work/package"
echo "RX4" > "$work/rx4/rx4.exe"
# The control's registration record goes to the user's data folder: keep it in here.
export XDG_DATA_HOME="$work/data"
target="$work/rx4/trv_zor"
cd "$work/package"

expected_transcript() {
    cat <<LINES
{"ui":"process","command":"$work/package/trvregister $target/zorActiveX.ocx /s","window":"hidden","wait":true}
{"ui":"progress","step":"first","value":5,"title":"Installing TRV files..."}
{"ui":"progress-closed"}
{"ui":"unload-all"}
{"ui":"progress","step":"last","value":100,"title":"Complete."}
{"ui":"messagebox","style":0,"title":"TRV","text":"Installation complete."}
{"ui":"messagebox","style":48,"title":"TRVInstall","text":"The agent cannot log in to the server yet: no service account password is set up for it in $target/Parcelon.ini. Give it in section SERVICE of that file: on Linux PasswordFile naming a file that holds the password on its first line and that only its owner can read (chmod 600); on Windows Password, stored protected with TRVPassword beside the agent. The environment variable TRV_SERVICE_PASSWORD of the agent's user also gives it."}
{"ui":"progress-closed"}
{"ui":"unload-all"}
LINES
}

for run in first second; do
    status=0
    TRV_UI=headless ./TRVInstall /p "$work/rx4" > "$work/transcript.txt" || status=$?
    python3 "$here/transcript.py" check "$work/transcript.txt" || fail "malformed transcript"
    [ "$status" -eq 0 ] || fail "$run run: exit code $status: $(cat "$work/transcript.txt")"
    diff <(expected_transcript) "$work/transcript.txt" || fail "$run run: transcript differs"
    for file in Parcelon Parcelon.ini libtrv-qt-ui.so zorActiveX.ocx; do
        [ -f "$target/$file" ] || fail "$run run: $file not installed"
    done
    cmp -s Files/TRV/Parcelon "$target/Parcelon" || fail "$run run: the agent differs"
    cmp -s zorActiveX.ocx "$target/zorActiveX.ocx" || fail "$run run: the control differs"
    [ "$(grep -c '^ConnectionType=WWW' "$target/Parcelon.ini")" -eq 1 ] || fail "$run run: ConnectionType"
    [ "$(grep -c '^DUNName=.$' "$target/Parcelon.ini")" -eq 1 ] || fail "$run run: DUNName"
    grep -q '^IISIPAddress=' "$target/Parcelon.ini" || fail "$run run: section APP is gone"
    if [ "$run" = second ]; then
        grep -q '^IISIPAddress=dealer\.example' "$target/Parcelon.ini" ||
            fail "the second run replaced the dealer's server address"
    fi
    # The dealer points the agent elsewhere; a later installation must keep that.
    sed -i 's/^IISIPAddress=.*/IISIPAddress=dealer.example\r/' "$target/Parcelon.ini"
    [ "$(cat "$XDG_DATA_HOME/trv/controls/zorActiveX.zorPB")" = "$target/zorActiveX.ocx" ] ||
        fail "$run run: the control is not registered"
    echo "stale" > "$target/Parcelon"
done

# The installed agent starts from its folder and keeps its transcript and log there. With
# no server at the configured address it reports a failure; that is all it can do yet.
cp Files/TRV/Parcelon "$target/Parcelon"
sed -i 's/^IISIPAddress=.*/IISIPAddress=127.0.0.1:1\r/' "$target/Parcelon.ini"
printf '[SERVICE]\r\nRetrySeconds=0\r\n' >> "$target/Parcelon.ini"  # no pauses for a restart
status=0
(cd / && TRV_UI=headless "$target/Parcelon" /f F10 /d D1 /p pw > "$work/agent.txt") || status=$?
python3 "$here/transcript.py" check "$work/agent.txt" || fail "malformed agent transcript"
[ "$status" -ne 127 ] && [ "$status" -lt 128 ] || fail "the agent did not run: $status"
head -n 1 "$work/agent.txt" | grep -qx '{"ui":"progress","step":0,"value":5,"title":"Initializing..."}' ||
    fail "agent transcript: $(cat "$work/agent.txt")"
[ -s "$target/Parcelon.log" ] || fail "the agent wrote no log beside itself"

# Linux hands the installer its arguments as words: a folder after /p is taken whole, blanks
# included.
mkdir -p "$work/My RX4"
status=0
TRV_UI=headless ./TRVInstall /p "$work/My RX4" > "$work/transcript.txt" || status=$?
[ "$status" -eq 0 ] || fail "folder with a blank: exit code $status: $(cat "$work/transcript.txt")"
cmp -s Files/TRV/Parcelon "$work/My RX4/trv_zor/Parcelon" ||
    fail "folder with a blank: the agent is not installed there"

# A settings file that is there but cannot be read (a folder of its name: root reads a file
# without permissions all the same) stops the installer before anything is done.
mkdir -p "$work/rx4-unread"
mv TRVInstall.ini TRVInstall.ini.kept
mkdir TRVInstall.ini
status=0
TRV_UI=headless ./TRVInstall /p "$work/rx4-unread" > "$work/transcript.txt" || status=$?
rmdir TRVInstall.ini
mv TRVInstall.ini.kept TRVInstall.ini
[ "$status" -eq 1 ] || fail "unreadable settings: exit code $status"
grep -q 'Err.Source = Startup-TRVInstall\\r\\nErr.Description=The settings file [^"]*TRVInstall.ini cannot be read: ' \
    "$work/transcript.txt" || fail "unreadable settings: $(cat "$work/transcript.txt")"
[ ! -e "$work/rx4-unread/trv_zor" ] || fail "unreadable settings: something was installed"

# Without an RX4 folder nothing is installed.
status=0
TRV_UI=headless ./TRVInstall /p "$work/none" > "$work/transcript.txt" || status=$?
python3 "$here/transcript.py" check "$work/transcript.txt" || fail "malformed transcript"
[ "$status" -eq 2 ] || fail "missing RX4 folder: exit code $status"
[ "$(grep -c '"messagebox"' "$work/transcript.txt")" -eq 1 ] || fail "message not shown once"
grep -q 'You must have RX4 installed for this update.  Installation now exiting.' \
    "$work/transcript.txt" || fail "missing RX4 message: $(cat "$work/transcript.txt")"
[ ! -e "$work/none" ] || fail "something was created for a missing RX4 folder"
echo "installer delivery: all checks passed"
