#!/usr/bin/env bash
# Builds everything and runs every test: the Windows program under wine
# (when MinGW-w64 and wine are installed), the Linux build, and the same
# Linux tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# (with clang) a bounded libFuzzer run on the console's input parsers.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

windows_build=""
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
    cmake --build build-windows -j "$jobs"
    cmake --build build-windows --target package
    windows_build="$PWD/build-windows"
else
    echo "MinGW-w64 or wine is missing: the Windows program is not built or tested." >&2
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR3DOF_WINDOWS_BUILD_DIR="$windows_build"
cmake --build build -j "$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZOR3DOF_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j "$jobs" --timeout 120

if command -v clang++ >/dev/null; then
    cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-fuzz -j "$jobs"
    ctest --test-dir build-fuzz --no-tests=ignore --output-on-failure
else
    echo "clang is missing: the input parsers are not fuzzed." >&2
fi
