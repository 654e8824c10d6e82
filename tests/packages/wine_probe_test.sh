#!/bin/sh
# The wine probe and the build's decision on it, with stand-in loaders: a
# 32-bit loader that the kernel refuses (status 126, as on a machine that
# cannot run 32-bit programs), one that fails otherwise, a 64-bit loader
# that runs, and none at all.
#   wine_probe_test.sh SOURCE_DIR CMAKE
set -eu
source_dir=$1
cmake=$2
work=$(mktemp -d /tmp/zor3dof-wine-probe-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A stand-in loader: `loader FOLDER NAME STATUS` answers --version with
# STATUS, saying what such a loader says.
loader() {
    mkdir -p "$1"
    case $3 in
        0) printf '#!/bin/sh\necho "wine-8.0 (stand-in)"\n' >"$1/$2" ;;
        126) printf '#!/bin/sh\necho "%s: cannot execute binary file: Exec format error" >&2\nexit 126\n' "$1/$2" >"$1/$2" ;;
        *) printf '#!/bin/sh\necho "it broke" >&2\nexit %s\n' "$3" >"$1/$2" ;;
    esac
    chmod +x "$1/$2"
}

# The probe's answer for KEY on the loaders of FOLDER.
probed() {
    ZOR3DOF_WINE_LOADERS=$1 sh "$source_dir/tools/wine-probe.sh" | sed -n "s/^$2=//p"
}

expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

no32="this machine cannot run 32-bit programs: the 32-bit Windows programs were built and their imports checked, not run"

# 64-bit runs, 32-bit refused by the kernel: the 64-bit path, the skip line.
loader "$work/refused" wine64 0
loader "$work/refused" wine 126
expect "refused: 64-bit loader" "$(probed "$work/refused" wine64_loader)" "$work/refused/wine64"
expect "refused: 32-bit loader" "$(probed "$work/refused" wine32_loader)" ""
expect "refused: 32-bit skip" "$(probed "$work/refused" skip32)" "$no32"
expect "refused: 64-bit skip" "$(probed "$work/refused" skip64)" ""
case $(probed "$work/refused" summary) in
    "wine probe: 64-bit wine runs ($work/refused/wine64: wine-8.0 (stand-in)); 32-bit programs do not run ($work/refused/wine: status 126, "*) ;;
    *) fail "refused: summary $(probed "$work/refused" summary)" ;;
esac

# Both run: nothing skipped.
loader "$work/both" wine64 0
loader "$work/both" wine 0
expect "both: 32-bit loader" "$(probed "$work/both" wine32_loader)" "$work/both/wine"
expect "both: skips" "$(probed "$work/both" skip32)$(probed "$work/both" skip64)" ""

# A 32-bit loader that fails for another reason says so, not "cannot run".
loader "$work/broken" wine64 0
loader "$work/broken" wine 3
case $(probed "$work/broken" skip32) in
    "the 32-bit wine loader does not run here ($work/broken/wine --version: status 3, it broke): "*) ;;
    *) fail "broken: skip32 $(probed "$work/broken" skip32)" ;;
esac

# No wine at all: both bitnesses skipped.
mkdir -p "$work/none"
expect "none: loaders" "$(probed "$work/none" wine64_loader)$(probed "$work/none" wine32_loader)" ""
[ -n "$(probed "$work/none" skip64)" ] && [ -n "$(probed "$work/none" skip32)" ] || fail "none: a bitness not skipped"

# The build's decision on the refused machine: the prefix made by the 64-bit
# loader, a 64-bit launcher that names it as WINELOADER, no 32-bit one.
configure=$(ZOR3DOF_WINE_LOADERS="$work/refused" "$cmake" -S "$source_dir/tests/packages/wine-probe" -B "$work/build" 2>&1) ||
    fail "configure: $configure"
echo "$configure" | grep -qxF -- "-- boot=$work/refused/wine64" || fail "boot loader: $configure"
echo "$configure" | grep -qxF -- "-- program64=$work/build/wine64" || fail "64-bit launcher: $configure"
echo "$configure" | grep -qxF -- "-- program32=" || fail "a 32-bit launcher: $configure"
echo "$configure" | grep -qxF -- "-- skip32=$no32" || fail "32-bit skip: $configure"
grep -qxF "WINELOADER='$work/refused/wine64'" "$work/build/wine64" || fail "the launcher does not set WINELOADER"
expect "the launcher runs the 64-bit loader" "$("$work/build/wine64" --version)" "wine-8.0 (stand-in)"
echo "PASS"
