#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, if any is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config   # the build
    libgtest-dev libgmock-dev          # unit and integration tests
    libcurl4-openssl-dev               # the agent's HTTP client
    libxml2-dev                        # the agent's XML parser
    libssl-dev                         # base64 decoding, the server's older password hashes
    libsodium-dev                      # the server's Argon2id password hashes
    qt6-base-dev                       # the agent's and installer's windows
    libcpp-httplib-dev libsqlite3-dev  # the order server (server/); httplib for its tests
    libpugixml-dev                     # the order server's order document
    libpq-dev postgresql               # the order server's PostgreSQL store; its tests' server
    xvfb xauth                         # window tests on a virtual display
    curl                               # the benchmark's reference transfers
    time                               # the benchmark's peak memory of curl -o (GNU time)
    zip python3                        # the delivery archives; reading transcripts as JSON
    clang libclang-rt-14-dev           # the fuzz targets (libFuzzer, sanitizers)
    clang-format                       # the source format check (scripts/check-format.sh)
    clang-tidy                         # the naming rule and a few fault checks (the same)
    strace                             # the order of a store's system calls
    zlib1g-dev                         # compressed answers: the server's, the HTTP client's tests
    libboost-dev                       # the order server's HTTP transport (Boost.Beast on Asio)
    tinyproxy squid                    # real proxies the tests start on loopback ports
    nginx                              # the shipped front of trv-server, which its tests start
    dpkg-dev lintian groff-base        # the server's Debian package: its dependencies, its check
    systemd                            # systemd-analyze verify of the server's unit
    prometheus                         # promtool check metrics of the server's /metrics
)

# The Windows build's tools (cross compiler, Wine, ...) come only with --windows.
if [ "${1:-}" = --windows ]; then
    "$(dirname "$0")/install-windows-deps.sh"
fi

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
