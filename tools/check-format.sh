#!/usr/bin/env bash
# Lists the programs' sources (tools/product-sources.sh) whose layout
# differs from .clang-format, and fails when there is one; with file
# arguments, looks at those files only. tools/format-code.sh mends them.
# CLANG_FORMAT names another clang-format.
set -euo pipefail
shopt -s inherit_errexit
files=()
for file in "$@"; do files+=("$(realpath --relative-to="$(dirname "$0")/.." "$file")"); done
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "check-format: $format is missing (apt-get install clang-format)" >&2
    exit 2
fi
sources=$(tools/product-sources.sh ${files[@]+"${files[@]}"})
differing=$(tr '\n' '\0' <<<"$sources" | xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 1 sh -c \
    '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$format" | sort)
if [ -n "$differing" ]; then
    echo "check-format: laid out otherwise than .clang-format (tools/format-code.sh mends them):" >&2
    printf '  %s\n' $differing >&2
    exit 1
fi
echo "check-format: $(wc -l <<<"$sources") sources laid out as .clang-format says"
