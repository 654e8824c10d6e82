#!/usr/bin/env bash
# Builds everything and runs every test: the 64-bit and 32-bit Windows
# programs and their zips, tested under wine (when MinGW-w64 and wine are
# installed), the Linux build, clang-tidy on the programs' sources
# (tools/check-tidy.sh), the same Linux tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and (with clang) a bounded libFuzzer run
# on the console's input parsers, the viewer's trace reading (reader,
# session index, replay and plot) and the plan reader. The tests and
# benchmarks are asked for with -DBUILD_TESTING=ON: a plain configure
# builds the programs only.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Builds one Windows configuration and its zip; prints its folder.
build_windows() {
    local folder=$1 toolchain=$2
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >&2
    cmake --build "$folder" -j "$jobs" >&2
    cmake --build "$folder" --target package >&2
    echo "$PWD/$folder"
}

windows_build=""
windows32_build=""
if command -v wine >/dev/null; then
    if command -v x86_64-w64-mingw32-g++ >/dev/null; then
        windows_build=$(build_windows build-windows cmake/mingw-w64.cmake)
    else
        echo "MinGW-w64 for x86_64 is missing: the 64-bit Windows program is not built or tested." >&2
    fi
    if command -v i686-w64-mingw32-g++ >/dev/null; then
        windows32_build=$(build_windows build-windows-x86 cmake/mingw-w64-i686.cmake)
    else
        echo "MinGW-w64 for i686 is missing: the 32-bit Windows program is not built or tested." >&2
    fi
else
    echo "wine is missing: the Windows programs are not built or tested." >&2
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DZOR3DOF_WINDOWS_BUILD_DIR="$windows_build" \
    -DZOR3DOF_WINDOWS32_BUILD_DIR="$windows32_build"
cmake --build build -j "$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" --timeout 300

if command -v clang-tidy >/dev/null; then
    tools/check-tidy.sh
else
    echo "clang-tidy is missing: the sources are not checked with the checks of .clang-tidy." >&2
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZOR3DOF_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j "$jobs" --timeout 120

if command -v clang++ >/dev/null; then
    cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-fuzz -j "$jobs"
    ctest --test-dir build-fuzz --no-tests=ignore --output-on-failure
else
    echo "clang is missing: the input parsers, the trace reading and the plan reader are not fuzzed." >&2
fi
