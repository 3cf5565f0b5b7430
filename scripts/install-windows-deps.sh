#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its tests need, if any is missing:
# the mingw-w64 cross compiler, Wine to run the programs and tests, a virtual display for
# their windows, and ImageMagick for the screenshot. Only scripts/windows-tests.sh asks for
# them, so the Linux build stays lean.
set -euo pipefail

packages=(
    cmake ninja-build                                   # the build
    g++-mingw-w64-x86-64-posix mingw-w64-tools          # the cross compiler
    googletest                                          # GoogleTest sources for the tests
    libz-mingw-w64-dev                                  # zlib: compressed answers (client, tests)
    wine64                                              # runs the programs and tests
    xvfb xauth x11-utils                                # a virtual display for the windows
    imagemagick                                         # the screenshot
    tinyproxy                                           # the real proxy of the proxy runs
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
