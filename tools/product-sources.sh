#!/usr/bin/env bash
# Prints the programs' and libraries' C++ sources and headers, one a line,
# relative to the top folder: every .cpp and .h the tree holds outside
# tests/, fuzz/, bench/ and the build trees. With arguments, prints those
# that are such sources, and fails naming any other.
set -euo pipefail
cd "$(dirname "$0")/.."
product() {
    case $1 in
        tests/* | fuzz/* | bench/* | build*/* | */build*/*) return 1 ;;
        *.cpp | *.h) return 0 ;;
        *) return 1 ;;
    esac
}
if (($# > 0)); then
    status=0
    for file in "$@"; do
        if product "$file" && [ -f "$file" ]; then echo "$file"; else
            echo "$file is not a source of the programs" >&2
            status=1
        fi
    done
    exit "$status"
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    listed=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    listed=$(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||')
fi
while IFS= read -r file; do
    if product "$file" && [ -f "$file" ]; then echo "$file"; fi
done <<<"$listed" | sort
