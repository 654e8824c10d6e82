#!/bin/sh
# One Windows zip, checked as a user gets it: its name, its files, the
# bitness and manifest of the program, and every driver entry point the
# program imports exported by the DLL beside it and by the recorder. Under wine a missing export
# only becomes a stub that fails when called, where Windows refuses to start
# the program, so only this check shows it. The tests' recording DLL is
# checked against its copy of the program the same way.
#   windows_package_test.sh BUILD_DIR x64|x86 OBJDUMP VERSION CMAKE
set -eu
build=$1
arch=$2
objdump=$3
version=$4
cmake=$5
work=$(mktemp -d /tmp/zor3dof-windows-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case $arch in
    x64) format=pei-x86-64 ;;
    x86) format=pei-i386 ;;
    *) fail "unknown bitness $arch" ;;
esac

# The names the program imports from the driver DLL, one a line.
driver_imports() {
    "$objdump" -p "$1" | awk '
        /DLL Name:/ { inside = ($3 == "ZOR3DOF_HOSTDRIVER.dll"); next }
        inside && /vma:/ { next }
        inside && NF == 0 { inside = 0 }
        inside { print $NF }'
}

# The names a DLL exports, one a line.
exports() {
    "$objdump" -p "$1" | awk '
        /\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
        inside && NF == 0 { inside = 0 }
        inside { print $NF }'
}

check_imports_exported() {
    program=$1
    library=$2
    driver_imports "$program" | sort >"$work/imports"
    exports "$library" | sort >"$work/exports"
    [ "$(wc -l <"$work/imports")" -eq 18 ] || fail "$program imports $(wc -l <"$work/imports") driver entry points, not 18"
    missing=$(comm -23 "$work/imports" "$work/exports")
    [ -z "$missing" ] || fail "$library does not export: $missing"
    grep -qx '?getOptimizationType_ZOR3DOF@@YAHH@Z' "$work/exports" || fail "$library lacks the decorated name"
}

check_bitness() {
    "$objdump" -f "$1" | grep -q "file format $format" || fail "$1 is not $format"
}

name=zor3dof-testprogram-$version-windows-$arch
zip=$build/$name.zip
[ -f "$zip" ] || fail "no $zip"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
# Unpacked where it is opened, the zip makes one folder of its own name.
top=$(cd "$work/unpacked" && ls -A | tr '\n' ' ')
[ "$top" = "$name " ] || fail "$zip unpacks into $top, not one folder $name"
ln -s "$work/unpacked/$name" "$work/zip"
listed=$(cd "$work/zip/" && find . -type f | sort | tr '\n' ' ')
[ "$listed" = "./MANUAL.txt ./README-DRIVER.txt ./ZOR3DOF_HOSTDRIVER.dll ./examples/burn-in.toml ./examples/motion-characterisation.toml \
./examples/session.txt ./examples/simulator-check.toml ./examples/station-check.toml ./recorder/README-RECORDER.txt ./recorder/ZOR3DOF_HOSTDRIVER.dll ./zor3dof-plan.exe \
./zor3dof-testprogram.exe ./zor3dof-view.exe " ] ||
    fail "$zip holds $listed"

# Every text file has Windows line ends only, so that Notepad shows it as
# written.
for text in $(cd "$work/zip/" && find . -type f ! -name '*.exe' ! -name '*.dll'); do
    line_feeds=$(tr -cd '\n' <"$work/zip/$text" | wc -c)
    crlfs=$(grep -c "$(printf '\r')\$" "$work/zip/$text" || true)
    [ "$line_feeds" -gt 0 ] && [ "$line_feeds" -eq "$crlfs" ] ||
        fail "$text has $line_feeds line ends, $crlfs of them CR LF"
done

program=$work/zip/zor3dof-testprogram.exe
check_bitness "$program"
for file in ZOR3DOF_HOSTDRIVER.dll zor3dof-view.exe zor3dof-plan.exe recorder/ZOR3DOF_HOSTDRIVER.dll; do
    check_bitness "$work/zip/$file"
done
grep -q 'level="asInvoker"' "$program" || fail "the program's manifest does not ask for asInvoker"
[ "$(grep -a -o '<supportedOS Id=' "$program" | wc -l)" -eq 4 ] || fail "the manifest does not name Windows 7 to 10"
check_imports_exported "$program" "$work/zip/ZOR3DOF_HOSTDRIVER.dll"
check_imports_exported "$program" "$work/zip/recorder/ZOR3DOF_HOSTDRIVER.dll"
check_imports_exported "$build/recording/zor3dof-testprogram.exe" "$build/recording/ZOR3DOF_HOSTDRIVER.dll"
check_imports_exported "$work/zip/zor3dof-plan.exe" "$work/zip/ZOR3DOF_HOSTDRIVER.dll"
check_imports_exported "$work/zip/zor3dof-plan.exe" "$work/zip/recorder/ZOR3DOF_HOSTDRIVER.dll"
grep -q 'simulator' "$work/zip/README-DRIVER.txt" || fail "the note does not say the DLL is a simulator"
grep -q 'MANUAL.txt' "$work/zip/README-DRIVER.txt" || fail "the note does not say where the manual is"

# The manual: plain text with Windows line ends only, and in it what a
# tester with only the zip needs.
manual=$work/zip/MANUAL.txt
[ "$(tr -cd '\n' <"$manual" | wc -c)" -gt 100 ] || fail "the manual is too short"
[ "$(tr -cd '\n' <"$manual" | wc -c)" -eq "$(tr -cd '\r' <"$manual" | wc -c)" ] ||
    fail "the manual's line ends are not all CR LF"
grep -q "$(printf '\r$')" "$manual" || fail "the manual has no CR LF line ends"
for text in 'ENVIAR COMANDO 3DOF' 'ESPECIFIQUE ID_PLATAFORMA' 'emergency stop' 'SIM' 'front left' \
    'engine idle' 'SIN ERRORES' 'zor3dof-view --svg' 'ZOR3DOF_HOSTDRIVER_VENDOR.dll' '8664' \
    'Example: examples\session.txt' 'zor3dof-testprogram.exe SIM 2 trace.txt < examples\session.txt' \
    'zor3dof-plan.exe --serial SN-0042 --junit check.xml --html check.html examples\simulator-check.toml' \
    'recorder\ZOR3DOF_HOSTDRIVER.dll' 'zor3dof-view.exe --svg' '--keep-going true|false' \
    '"The run record" in this manual' 'The Windows programs have no results database'; do
    grep -q -F -- "$text" "$manual" || fail "the manual lacks '$text'"
done
# It speaks to someone at a Windows console with the zip alone: no build
# tree, no Linux tools, nothing about building.
# Nor a document it does not hold, a Linux path or the results database
# the zip has no program for.
for text in './build' 'build/' 'xdg-open' 'cmake' 'apt-get' 'LD_LIBRARY_PATH' '/usr/' 'plan/examples' '<!--' \
    'docs/' '/tmp/' 'results-database' '--db' 'results.sqlite'; do
    ! grep -q -i -F -- "$text" "$manual" || fail "the manual has '$text': $(grep -i -F -m 1 -- "$text" "$manual")"
done
! grep -q '^THE RESULTS DATABASE' "$manual" || fail "the manual has the results database's chapter"
# Its table of the folder names every example the zip holds.
for example in session.txt simulator-check.toml station-check.toml burn-in.toml motion-characterisation.toml; do
    grep -q -E "^  examples\\\\$example +[a-z]" "$manual" || fail "the manual's folder table lacks examples\\$example"
done
tr -d '\r' <"$work/zip/examples/session.txt" | cmp -s - "$(dirname "$0")/../../docs/examples/session.txt" ||
    fail "examples/session.txt is not the docs' example"
echo "ok: $zip"
