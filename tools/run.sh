#!/usr/bin/env bash
# From a fresh Debian machine to the console, in one command: installs what
# building the programs needs when it is missing (as root; as another user
# it prints the install line and stops), builds the console and the stand-in
# driver in build/ and starts the console on it with the arguments given,
# while the other programs (viewer, recorder, plan runner, results) build
# beside it; not the tests: tools/run-tests.sh does those.
#   tools/run.sh                      the driver's built-in set-up
#   tools/run.sh SIM 2 /tmp/trace.txt the stand-in's start texts
# ZOR3DOF_BUILD_JOBS=N builds with N jobs at most (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZOR3DOF_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$jobs" in
    '' | *[!0-9]* | 0*)
        echo "tools/run.sh: ZOR3DOF_BUILD_JOBS must be a whole number of jobs from 1, not \"$jobs\"" >&2
        exit 2
        ;;
esac

# What the build needs: the compiler and CMake, toml++ for the plan runner,
# nlohmann json for the records, SQLite and libpq for the results database.
packages="cmake g++ make libtomlplusplus-dev nlohmann-json3-dev libsqlite3-dev libpq-dev libcpp-httplib-dev"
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
cmake --build build -j "$jobs" --target zor3dof-testprogram
# The JSON, SQLite and PostgreSQL code of the plan runner and the results
# program takes longer to build than the console: it builds while the
# console runs, its output in a log so that the console's screen is its own.
cmake --build build -j "$jobs" >build/programs-build.log 2>&1 &
programs=$!
status=0
./build/zor3dof-testprogram "$@" || status=$?
# The console's last key (0) stays on its line: this script's words start
# on a line of their own.
if [ -t 2 ]; then
    echo >&2
fi
if kill -0 "$programs" 2>/dev/null; then
    echo "tools/run.sh: the other programs are still building (build/programs-build.log)..." >&2
fi
if wait "$programs"; then
    echo "tools/run.sh: the programs are built in build/: zor3dof-view, zor3dof-plan, zor3dof-results" >&2
else
    echo "tools/run.sh: building the other programs failed: see build/programs-build.log" >&2
fi
exit "$status"
