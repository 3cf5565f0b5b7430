#!/bin/sh
# Runs a test program with a limit on the size of the files it writes, so that the system's
# own file system fails as a full disk does, half-way through a file: with SIGXFSZ ignored, a
# write past the limit writes what fits and the next one fails with EFBIG. Ignored signals
# stay ignored in the program started (also in a Windows program under Wine).
#   under_file_size_limit.sh <bytes> <program> [arguments...]
bytes=$1
shift
trap '' XFSZ
exec prlimit --fsize="$bytes" "$@"
