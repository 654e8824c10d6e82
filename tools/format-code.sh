#!/usr/bin/env bash
# Lays out the programs' sources (tools/product-sources.sh lists them) in
# place with .clang-format; with file arguments, those files only.
# CLANG_FORMAT names another clang-format.
set -euo pipefail
shopt -s inherit_errexit
files=()
for file in "$@"; do files+=("$(realpath --relative-to="$(dirname "$0")/.." "$file")"); done
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "format-code: $format is missing (apt-get install clang-format)" >&2
    exit 2
fi
sources=$(tools/product-sources.sh ${files[@]+"${files[@]}"})
tr '\n' '\0' <<<"$sources" | xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 16 "$format" --style=file -i
