#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the programs' and
# libraries' sources (every source the build compiles outside tests/, fuzz/
# and bench/), in parallel, and fails on any finding. With file arguments it
# checks those sources only. The build's own include folders come from the
# compile commands of a file-by-file tree, build-tidy/, configured here
# (configured only: nothing needs building first). CLANG_TIDY names another
# clang-tidy; TIDY_JOBS the number of files checked at once.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${TIDY_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! command -v "$tidy" >/dev/null; then
    echo "check-tidy: $tidy is missing (apt-get install clang-tidy)" >&2
    exit 2
fi

# A unity build's compile commands name the unity sources, not the files.
cmake -S . -B build-tidy -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=OFF \
    -DBUILD_TESTING=OFF >/dev/null

if (($# > 0)); then
    files=()
    for file in "$@"; do files+=("$(realpath "$file")"); done
else
    mapfile -t files < <(python3 - "$root" build-tidy/compile_commands.json <<'PY'
import json, os, sys
root = sys.argv[1]
with open(sys.argv[2]) as commands:
    for entry in json.load(commands):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        room = os.path.relpath(path, root).split(os.sep)[0]
        if room not in ("tests", "fuzz", "bench", "..") and not room.startswith("build"):
            print(path)
PY
    )
fi

# Each file's findings are printed together, after it is checked.
printf '%s\0' "${files[@]}" | sort -zu | xargs -0 -n 1 -P "$jobs" sh -c '
    out=$("$0" -p build-tidy --quiet "$1" 2>&1) && exit 0
    printf "%s\n" "$out" | grep -Ev "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" >&2
    exit 1' "$tidy" || {
    echo "check-tidy: findings above; mend them, or suppress one with NOLINTNEXTLINE(check) and the reason" >&2
    exit 1
}
echo "check-tidy: ${#files[@]} sources, no finding"
