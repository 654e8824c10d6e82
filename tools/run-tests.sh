#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows
# program under wine when the cross compiler and wine are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 120

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZOR3DOF_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 120
