#!/usr/bin/env bash
# The delivery archives are the same byte for byte whoever packs them whenever: the build's
# install rules lay out the delivery folder twice, under different umasks and with different
# file times, and both folders pack to identical archives (tar.gz and zip), whose entries
# are in name order, owned by 0/0, 0755 for programs and folders, 0644 for data, and dated
# SOURCE_DATE_EPOCH.
#
#   delivery_archive.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1
sources=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/trv-delivery.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export SOURCE_DATE_EPOCH=1700000000  # 2023-11-14 22:13:20 UTC
programs="Files/TRV/Parcelon TRVInstall trvregister"

for attempt in 1 2; do
    case $attempt in
        1) mask=022 when=2001-02-03 ;;
        2) mask=077 when=2031-04-05 ;;
    esac
    (umask "$mask" && cmake --install "$build" --prefix "$work/$attempt" >/dev/null) ||
        fail "cmake --install failed"
    find "$work/$attempt" -exec touch -h -d "$when" {} +
    for kind in tar.gz zip; do
        cmake -DFOLDER="$work/$attempt" -DARCHIVE="$work/archive-$attempt.$kind" \
            -DSOURCE_DIR="$sources" -P "$sources/cmake/PackDelivery.cmake" >/dev/null ||
            fail "packing $kind failed"
    done
done

for program in $programs Files/TRV/Parcelon.ini TRVInstall.ini zorActiveX.ocx libtrv-qt-ui.so \
    Files/TRV/libtrv-qt-ui.so; do
    [ -f "$work/1/$program" ] || fail "cmake --install left out $program"
done
for kind in tar.gz zip; do
    cmp "$work/archive-1.$kind" "$work/archive-2.$kind" || fail "the two $kind archives differ"
done

# The tar.gz: its entries, in order, with owner, mode and time; no time in the gzip header.
[ "$(od -A n -t x1 -j 4 -N 4 "$work/archive-1.tar.gz" | tr -d ' ')" = 00000000 ] ||
    fail "the gzip header holds a time"
python3 - "$work/archive-1.tar.gz" "$work/archive-1.zip" "$SOURCE_DATE_EPOCH" $programs <<'PY' ||
import sys, tarfile, zipfile, time
tar_path, zip_path, epoch, programs = sys.argv[1], sys.argv[2], int(sys.argv[3]), set(sys.argv[4:])
problems = []
with tarfile.open(tar_path) as archive:
    members = archive.getmembers()
names = [m.name for m in members]
if names != sorted(names):
    problems.append(f"tar entries not in name order: {names}")
for m in members:
    want = 0o755 if m.isdir() or m.name in programs else 0o644
    if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "", ""):
        problems.append(f"{m.name}: owner {m.uid}/{m.gid} {m.uname}/{m.gname}")
    if m.mode != want:
        problems.append(f"{m.name}: mode {oct(m.mode)}, expected {oct(want)}")
    if m.mtime != epoch:
        problems.append(f"{m.name}: time {m.mtime}")
with zipfile.ZipFile(zip_path) as archive:
    entries = archive.infolist()
zip_names = [e.filename for e in entries]
if zip_names != sorted(zip_names) or set(zip_names) != {m.name for m in members if m.isfile()}:
    problems.append(f"zip entries: {zip_names}")
for e in entries:
    want = 0o755 if e.filename in programs else 0o644
    if (e.external_attr >> 16) & 0o7777 != want:
        problems.append(f"{e.filename}: zip mode {oct((e.external_attr >> 16) & 0o7777)}")
    if e.date_time != time.gmtime(epoch)[:6]:
        problems.append(f"{e.filename}: zip time {e.date_time}")
    if e.extra:
        problems.append(f"{e.filename}: zip extra fields {e.extra!r}")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
    fail "the archives' entries are not as delivered"
echo "delivery archives: identical and normalised"
