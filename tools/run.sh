#!/usr/bin/env bash
# From a fresh Debian machine to the console, in one command: installs what
# building the programs needs when it is missing (as root; as another user
# it prints the install line and stops), builds the programs in build/ (not
# the tests: tools/run-tests.sh does those), and starts the console on the
# stand-in driver with the arguments given.
#   tools/run.sh                      the driver's built-in set-up
#   tools/run.sh SIM 2 /tmp/trace.txt the stand-in's start texts
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build needs: the compiler and CMake, toml++ for the plan runner,
# nlohmann json for the records, SQLite and libpq for the results database.
packages="cmake g++ make libtomlplusplus-dev nlohmann-json3-dev libsqlite3-dev libpq-dev"
missing=""
if command -v dpkg >/dev/null; then
    for package in $packages; do
        dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
    done
fi
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "tools/run.sh: the build needs Debian packages that are missing. As root, run" >&2
        echo "apt-get install -y$missing" >&2
        echo "and then tools/run.sh again." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q $missing
fi

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build --log-level=WARNING
fi
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
exec ./build/zor3dof-testprogram "$@"
