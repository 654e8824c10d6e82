#!/bin/sh
# Finds out whether this machine runs 64-bit wine and 32-bit programs, by
# asking each of wine's loaders for its version. Debian's `wine` wrapper
# always picks the 32-bit loader once wine32 is installed, so the loaders
# are asked directly: a kernel that refuses 32-bit programs answers the
# 32-bit one with status 126 ("Exec format error") while the 64-bit one
# runs.
#
# The loaders are looked for as `wine64` and `wine` in the folders of
# ZOR3DOF_WINE_LOADERS (a PATH-like list, /usr/lib/wine when unset).
# Standard output, one KEY=VALUE a line, for the test command and CMake:
#   wine64_loader=  the 64-bit loader's path, empty when 64-bit wine does not run
#   wine32_loader=  the 32-bit loader's path, empty when 32-bit programs do not run
#   skip64=         why the 64-bit Windows programs are not run (empty when they are)
#   skip32=         the same for the 32-bit ones
#   summary=        what was found, in one line
# It always exits 0: what it finds is an answer, not a failure.

folders=${ZOR3DOF_WINE_LOADERS:-/usr/lib/wine}

find_loader() {
    old_ifs=$IFS
    IFS=:
    for folder in $folders; do
        if [ -f "$folder/$1" ] && [ -x "$folder/$1" ]; then
            IFS=$old_ifs
            echo "$folder/$1"
            return
        fi
    done
    IFS=$old_ifs
}

# Sets `status` and `said` (the loader's first line of output).
ask_version() {
    said=$(timeout 60 "$1" --version </dev/null 2>&1)
    status=$?
    said=$(printf '%s\n' "$said" | head -n 1)
}

wine64_loader=$(find_loader wine64)
wine32_loader=$(find_loader wine)
not_run64="the 64-bit Windows programs were built and their imports checked, not run"
not_run32="the 32-bit Windows programs were built and their imports checked, not run"
skip64=""
skip32=""

if [ -z "$wine64_loader" ]; then
    skip64="64-bit wine is not installed (no wine64 in $folders): $not_run64"
    found64="no 64-bit wine"
else
    ask_version "$wine64_loader"
    if [ "$status" -eq 0 ]; then
        found64="64-bit wine runs ($wine64_loader: $said)"
    else
        skip64="64-bit wine does not run here ($wine64_loader --version: status $status${said:+, $said}): $not_run64"
        found64="64-bit wine does not run ($wine64_loader: status $status)"
        wine64_loader=""
    fi
fi

if [ -z "$wine32_loader" ]; then
    skip32="the 32-bit wine loader is not installed (no wine in $folders; Debian: wine32:i386): $not_run32"
    found32="no 32-bit wine"
else
    ask_version "$wine32_loader"
    if [ "$status" -eq 0 ]; then
        found32="32-bit programs run ($wine32_loader: $said)"
    elif [ "$status" -eq 126 ]; then
        skip32="this machine cannot run 32-bit programs: $not_run32"
        found32="32-bit programs do not run ($wine32_loader: status 126${said:+, $said})"
        wine32_loader=""
    else
        skip32="the 32-bit wine loader does not run here ($wine32_loader --version: status $status${said:+, $said}): $not_run32"
        found32="32-bit wine does not run ($wine32_loader: status $status)"
        wine32_loader=""
    fi
fi

echo "wine64_loader=$wine64_loader"
echo "wine32_loader=$wine32_loader"
echo "skip64=$skip64"
echo "skip32=$skip32"
echo "summary=wine probe: $found64; $found32"
