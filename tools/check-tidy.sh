#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the programs' and
# libraries' sources (every source the build compiles outside tests/, fuzz/
# and bench/), in parallel, and fails on any finding. With file arguments it
# checks those sources only. The build's include folders come from the
# compile commands of file-by-file trees configured here (configured only:
# nothing needs building first): build-tidy/ for Linux and, where MinGW-w64
# is installed, build-tidy-windows/ for the Windows ports. CLANG_TIDY names
# another clang-tidy; TIDY_JOBS the number of files checked at once.
set -euo pipefail
shopt -s inherit_errexit
files=()
for file in "$@"; do files+=("$(realpath "$file")"); done
cd "$(dirname "$0")/.."
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! command -v "$tidy" >/dev/null; then
    echo "check-tidy: $tidy is missing (apt-get install clang-tidy)" >&2
    exit 2
fi

# A unity build's compile commands name the unity sources, not the files.
configure() {
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=OFF \
        -DBUILD_TESTING=OFF --no-warn-unused-cli "${@:2}" >/dev/null
}
configure build-tidy
windows_tree=""
if command -v x86_64-w64-mingw32-g++ >/dev/null; then
    configure build-tidy-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
    windows_tree=build-tidy-windows
else
    echo "check-tidy: MinGW-w64 is missing: the Windows ports are not checked" >&2
fi
sources=$(python3 tools/tidy_sources.py . build-tidy "$windows_tree" ${files[@]+"${files[@]}"} | tr '\0' '\n')
count=$(($(wc -l <<<"$sources") / 2))

# Each file's findings are printed together, after it is checked.
tr '\n' '\0' <<<"$sources" | xargs -0 -n 2 -P "$jobs" sh -c '
    out=$("$0" -p "$1" --quiet "$2" 2>&1) && exit 0
    printf "%s\n" "$out" | grep -Ev "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" >&2
    exit 1' "$tidy" || {
    echo "check-tidy: findings above; mend them, or suppress one with NOLINTNEXTLINE(check): and the reason" >&2
    exit 1
}
echo "check-tidy: $count sources, no finding"
