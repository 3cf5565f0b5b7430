#!/usr/bin/env python3
"""Reads a headless run's transcript: one JSON object per line, each naming its "ui" kind.

    transcript.py check FILE    fails, naming the line, unless every line is such an object
    transcript.py kinds FILE    the "ui" kinds, one per line (fails as check does)
    transcript.py steps FILE    the "step" of every "progress" line, one per line
"""
import json
import sys


def read_transcript(path):
    entries = []
    with open(path, encoding="utf-8", newline="") as transcript:
        for number, line in enumerate(transcript, start=1):
            if not line.endswith("\n"):
                sys.exit(f"{path}:{number}: the line does not end")
            try:
                entry = json.loads(line[:-1])
            except json.JSONDecodeError as error:
                sys.exit(f"{path}:{number}: not JSON ({error}): {line!r}")
            if not isinstance(entry, dict) or not isinstance(entry.get("ui"), str):
                sys.exit(f"{path}:{number}: not an object with a \"ui\" kind: {line!r}")
            entries.append(entry)
    return entries


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in ("check", "kinds", "steps"):
        sys.exit(__doc__)
    command, path = arguments
    entries = read_transcript(path)
    if command == "kinds":
        for entry in entries:
            print(entry["ui"])
    elif command == "steps":
        for entry in entries:
            if entry["ui"] == "progress" and "step" in entry:
                print(entry["step"])


if __name__ == "__main__":
    main(sys.argv[1:])
