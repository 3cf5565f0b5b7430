#!/usr/bin/env bash
# What a person types into the settings, through the built agent against a running server: an
# address with its scheme and a trailing "/" reaches the server; an empty one is refused
# before any connection with a report naming the key; a settings file that is there but
# cannot be read is reported as unreadable, not as the values it lacks.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1" "$2"
mapfile -t args < <(e2e_args)
ini=$E2E/agent/Parcelon.ini

set_address() { sed -i "s|^IISIPAddress=.*|IISIPAddress=$1\r|" "$ini"; }

set_address "HTTP://127.0.0.1:$E2E_PORT/"
e2e_run_agent /f F8 /o N "${args[@]}"
e2e_expect_status 0
e2e_expect_no_line 'Source = '

# Composed naively, "http:///trv/login" is a request to a host called "trv".
set_address ""
e2e_run_agent /f F8 /o N "${args[@]}"
e2e_expect_status 1
e2e_expect_line 'Source = ReadINI-Parcelon\\r\\nNumber=5\\r\\nDescription = IISIPAddress in section APP is empty: '
e2e_expect_no_line '"step":[1-6]'

# Without read permission; where permissions do not bind (root), a folder of the file's name.
set_address "127.0.0.1:$E2E_PORT"
chmod 000 "$ini"
if cat "$ini" >/dev/null 2>&1; then
    chmod 644 "$ini"
    rm "$ini"
    mkdir "$ini"
fi
e2e_run_agent /f F8 /o N "${args[@]}"
e2e_expect_status 1
e2e_expect_line 'Source = ReadINI-Parcelon\\r\\nNumber=7[05]\\r\\nDescription = The settings file [^"]*Parcelon\.ini cannot be read: '
e2e_expect_no_line 'Type mismatch'
e2e_expect_no_line '"step":[1-6]'
chmod 755 "$ini" 2>/dev/null || true
echo "settings files: all checks passed"
