#!/usr/bin/env python3
"""Traces the system calls of the downloads' stores (two exchange tests on the real file
system and a loopback server) and checks their order: every temporary file is flushed (by
fsync, fdatasync or one syncfs) after its last write and before its rename, and the folder of
every renamed file is flushed after the renames and before the request that tells the server
the files were stored goes out.

    store_syscall_order.py <agent_exchange_test>

Exits 77 (skipped) when strace is missing or may not trace (ptrace not permitted)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

CASES = ("AckDownload.StoresEachRecordAndThenPurgesTheStoredNames:"
         "FileDownload.DecodesEachRecordMarksTheStoredNamesAndLeavesATrail")
CONFIRMS = re.compile(r'"(?:POST|GET) /trv/(PurgeAcks|MarkFiles)')
TEMPORARY = re.compile(r"/\.trv-[0-9a-z]{12}\.tmp$")
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
FD = re.compile(r"^\d+<([^>]*)>")
STRINGS = re.compile(r'"((?:[^"\\]|\\.)*)"')


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(77)


def trace(program, output):
    if shutil.which("strace") is None:
        skip("strace is not installed (scripts/install-deps.sh installs it)")
    probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True)
    if probe.returncode != 0:
        skip("strace may not trace here: " + probe.stderr.decode(errors="replace").strip())
    calls = ("openat,write,pwrite64,writev,fsync,fdatasync,syncfs,rename,renameat,renameat2,"
             "sendto,sendmsg")
    # LeakSanitizer cannot run under a tracer; the sanitizer build checks leaks elsewhere.
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = ":".join(
        filter(None, [environment.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    run = subprocess.run(["strace", "-f", "-y", "-qq", "-s", "40", "-e", "trace=" + calls,
                          "-o", output, program, "--gtest_filter=" + CASES],
                         capture_output=True, text=True, env=environment)
    if run.returncode != 0:
        sys.exit("the traced tests failed:\n" + run.stdout + run.stderr)


def events(path):
    """The completed calls in the order they completed: (name, arguments text)."""
    pending = {}
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.endswith("<unfinished ...>"):
                pid = line.split(None, 1)[0]
                pending[pid] = line[: -len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
            if resumed:
                line = pending.pop(resumed.group(1), "") + resumed.group(2)
            call = CALL.match(line)
            if call and int(call.group(4)) >= 0:
                yield call.group(2), call.group(3)


def check(path):
    failures = []
    written = {}      # temporary -> index of its last write (or its creation)
    flushed = {}      # temporary -> index of its last flush
    last_syncfs = -1
    renamed = []      # (index, temporary, target) not yet confirmed
    folder_flush = {}  # folder -> index of its last flush
    stores = confirms = 0
    for index, (name, arguments) in enumerate(events(path)):
        fd = FD.match(arguments)
        fd_path = fd.group(1) if fd else ""
        if name == "openat":
            opened = STRINGS.search(arguments)
            if opened and TEMPORARY.search(opened.group(1)) and "O_CREAT" in arguments:
                written[opened.group(1)] = index
        elif name in ("write", "pwrite64", "writev") and fd_path in written:
            written[fd_path] = index
        elif name in ("fsync", "fdatasync"):
            flushed[fd_path] = index
            folder_flush[fd_path] = index
        elif name == "syncfs":
            last_syncfs = index
        elif name.startswith("rename"):
            source, target = STRINGS.findall(arguments)[:2]
            if not TEMPORARY.search(source):
                continue
            stores += 1
            last_write = written.get(source, -1)
            if max(flushed.get(source, -1), last_syncfs) <= last_write:
                failures.append(f"{source} renamed to {target} without a flush after its "
                                "last write")
            renamed.append((index, source, target))
        elif name in ("sendto", "sendmsg", "writev", "write"):
            if not CONFIRMS.search(arguments):
                continue
            confirms += 1
            for renamed_at, source, target in renamed:
                folder = os.path.dirname(target)
                if folder_flush.get(folder, -1) <= renamed_at:
                    failures.append(f"the server was told before the folder {folder} was "
                                    f"flushed after the rename to {target}")
            renamed = []
    if stores == 0 or confirms < 2:
        failures.append(f"the trace holds {stores} stores and {confirms} confirmations: "
                        "the traced tests no longer store and confirm")
    return failures


def main():
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "trace")
        trace(sys.argv[1], output)
        failures = check(output)
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("every store flushed in order")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
