#!/usr/bin/env bash
# Builds everything and runs every test: the 64-bit and 32-bit Windows
# programs and their zips (when MinGW-w64 is installed), their end-to-end
# tests under wine where this machine runs that bitness (tools/wine-probe.sh
# finds out once), the Linux build, clang-tidy on the programs' sources
# (tools/check-tidy.sh), the same Linux tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and (with clang) a bounded libFuzzer run
# on the console's input parsers, the viewer's trace reading (reader,
# session index, replay and plot) and the plan reader. The tests and
# benchmarks are asked for with -DBUILD_TESTING=ON: a plain configure
# builds the programs only. Its last lines list what was not run and why,
# then the totals.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
jobs=${ZOR3DOF_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Builds one Windows configuration and its zip; prints its folder.
build_windows() {
    local folder=$1 toolchain=$2
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >&2
    cmake --build "$folder" -j "$jobs" >&2
    cmake --build "$folder" --target package >&2
    echo "$PWD/$folder"
}

# What was not run, and why: said as it is found and again at the end.
skipped=()
skip() {
    skipped+=("$1")
    echo "skipped: $1" >&2
}

# Runs ctest on one build, keeping its output for the closing summary.
run_ctest() {
    local log status=0
    log=$(mktemp /tmp/zor3dof-ctest-XXXXXX)
    ctest_logs+=("$log")
    ctest "$@" 2>&1 | tee "$log" || status=$?
    return "$status"
}
ctest_logs=()

# Which Windows programs wine can run here, found out once.
wine64_loader="" wine32_loader="" skip64="" skip32="" summary=""
while IFS= read -r line; do
    case $line in
        wine64_loader=*) wine64_loader=${line#*=} ;;
        wine32_loader=*) wine32_loader=${line#*=} ;;
        skip64=*) skip64=${line#*=} ;;
        skip32=*) skip32=${line#*=} ;;
        summary=*) summary=${line#*=} ;;
    esac
done < <(sh tools/wine-probe.sh)
echo "$summary"

# The Windows programs are built, zipped and their imports checked wherever
# MinGW-w64 is; they run under wine where the probe found it runs them.
windows_build=""
windows32_build=""
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
    windows_build=$(build_windows build-windows cmake/mingw-w64.cmake)
    if [ -n "$skip64" ]; then
        skip "the 64-bit Windows end-to-end tests under wine: $skip64"
        skip "the three-stations test's Windows station (a third Linux station runs instead): $skip64"
    fi
else
    skip "the 64-bit Windows program: MinGW-w64 for x86_64 is missing, so it is neither built nor tested"
fi
if command -v i686-w64-mingw32-g++ >/dev/null; then
    windows32_build=$(build_windows build-windows-x86 cmake/mingw-w64-i686.cmake)
    if [ -n "$skip32" ]; then
        skip "the 32-bit Windows end-to-end tests under wine: $skip32"
    fi
else
    skip "the 32-bit Windows program: MinGW-w64 for i686 is missing, so it is neither built nor tested"
fi

wine_found=(-DZOR3DOF_WINE64_LOADER="$wine64_loader" -DZOR3DOF_WINE32_LOADER="$wine32_loader"
    -DZOR3DOF_WINE64_SKIP="$skip64" -DZOR3DOF_WINE32_SKIP="$skip32")
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DZOR3DOF_WINDOWS_BUILD_DIR="$windows_build" \
    -DZOR3DOF_WINDOWS32_BUILD_DIR="$windows32_build" "${wine_found[@]}"
cmake --build build -j "$jobs"
run_ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" --timeout 300

if command -v clang-format >/dev/null; then
    tools/check-format.sh
else
    skip "clang-format: it is missing, so the sources' layout is not checked against .clang-format"
fi
if command -v clang-tidy >/dev/null; then
    TIDY_JOBS=$jobs tools/check-tidy.sh
else
    skip "clang-tidy: it is missing, so the sources are not checked with the checks of .clang-tidy"
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZOR3DOF_SANITIZE=ON "${wine_found[@]}"
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j "$jobs" --timeout 120

if command -v clang++ >/dev/null; then
    cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
    cmake --build build-fuzz -j "$jobs"
    run_ctest --test-dir build-fuzz --no-tests=ignore --output-on-failure
else
    skip "the fuzzers: clang is missing, so the input parsers, the trace reading and the plan reader are not fuzzed"
fi

# The closing lines: every case ctest did not run, everything this command
# left out and why, and the totals.
passed=0 failed=0 not_run=0
for log in "${ctest_logs[@]}"; do
    if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1); then
        total=${line##* }
        failures=$(echo "$line" | sed -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed.*/\1/')
        count=0
        while IFS= read -r case_line; do
            case_line=${case_line#*- }
            skip "the ctest case ${case_line% (Skipped)} (its output says why)"
            count=$((count + 1))
        done < <(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep '(Skipped)' || true)
        passed=$((passed + total - failures - count))
        failed=$((failed + failures))
        not_run=$((not_run + count))
    fi
    rm -f "$log"
done
echo
if [ ${#skipped[@]} -eq 0 ]; then
    echo "Nothing was skipped."
else
    echo "Skipped, and why:"
    for line in "${skipped[@]}"; do
        echo "  $line"
    done
fi
echo "tests: $passed passed, $failed failed, $not_run skipped"
