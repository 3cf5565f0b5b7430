#!/usr/bin/env bash
# The service as it is delivered: the Debian package holds the program, the unit, the
# settings file, the manual page and Debian's files, with the scripts that make the user;
# lintian finds nothing in it; systemd accepts the unit; the manual page formats without a
# warning; and the packaged settings file is one the program serves with.
#
#   deploy_test.sh TRV-SERVER CPACK-CONFIG
set -euo pipefail
server=$1
cpack_config=$2

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "deploy_test: $*" >&2; exit 1; }

cpack --config "$cpack_config" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/trv-server_*.deb)

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/trv-server ./usr/lib/systemd/system/trv-server.service \
    ./usr/share/man/man8/trv-server.8.gz ./etc/trv-server/trv-server.conf \
    ./usr/share/doc/trv-server/copyright ./usr/share/doc/trv-server/changelog.gz; do
    grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
grep -q 'agent\|Parcelon$\|TRVInstall' "$work/contents" && fail "the package holds the agent's files"
dpkg-deb --info "$deb" conffiles | grep -qxF /etc/trv-server/trv-server.conf ||
    fail "the settings file is not a conffile"
dpkg-deb --info "$deb" postinst | grep -q 'adduser --system' || fail "postinst makes no user"

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" 2>/dev/null >"$work/lintian" || true
    if grep -E '^[EW]:' "$work/lintian"; then fail "lintian found the above"; fi
fi

dpkg-deb -x "$deb" "$work/root"
if command -v systemd-analyze >/dev/null; then
    # The unit as it is, with the program where this build has it.
    sed "s#/usr/bin/trv-server#$server#" "$work/root/usr/lib/systemd/system/trv-server.service" \
        >"$work/trv-server.service"
    systemd-analyze verify --man=no "$work/trv-server.service" ||
        fail "systemd-analyze verify refused the unit"
fi

if command -v groff >/dev/null; then
    warnings=$(zcat "$work/root/usr/share/man/man8/trv-server.8.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

# The packaged settings, with a database and a password of the test's own.
"$server" init --db "$work/trv.db" >/dev/null
printf 'svc\n' >"$work/service-password"
chmod 600 "$work/service-password"
mkfifo "$work/serve.out"
"$server" serve --config "$work/root/etc/trv-server/trv-server.conf" --db "$work/trv.db" \
    --port 0 --service-password-file "$work/service-password" >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
exec 3<"$work/serve.out"
read -r -t 30 first <&3 || { cat "$work/serve.err" >&2; fail "serve did not listen"; }
[[ $first == "listening 127.0.0.1:"* ]] || fail "serve said \"$first\""
kill "$server_pid"
wait "$server_pid" || fail "serve did not stop cleanly"
server_pid=
echo "deploy_test: the package, the unit, the manual page and the settings hold"
