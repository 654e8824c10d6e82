#!/bin/sh
# The installed console and the Linux packages, checked as a user would get
# them.
#   package_test.sh install BUILD_DIR SOURCE_DIR  install into a temporary
#       prefix: the files and where they are, the run path, the manual pages,
#       the example session run from elsewhere, the recorder put in front
#   package_test.sh tgz BUILD_DIR SOURCE_DIR      the .tar.gz holds the tree
#       cmake --install makes, and its programs run
#   package_test.sh deb BUILD_DIR SOURCE_DIR      make the .deb, read its
#       control data and contents, run the console and man from it
#   package_test.sh lintian BUILD_DIR SOURCE_DIR  lintian on the .deb: no
#       errors, and no warning that linux-package.cmake does not explain
set -eu
mode=$1
build=$2
source=$3
work=$(mktemp -d /tmp/zor3dof-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every file of an installed tree, one a line, from its top.
tree_files() {
    (cd "$1" && find . \( -type f -o -type l \) | sort)
}

# The example session for piped input, on the simulator, traced; then the
# session viewer checks the trace.
run_session() {
    bin=$1
    trace="$work/session-trace.txt"
    output=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-testprogram" SIM 1 "$trace" \
        <"$source/docs/examples/session.txt") || fail "the console ended with status $?"
    for text in "Plataforma de movimiento arrancada" "ESTADO ACTUAL 3DOF: 1" "OPTIMIZATION_TYPE: 1" \
        "MOTION_TYPE: 2" "VELOCIDAD BASE:   0.500000" "AXIS 3 POSITION: " "ESTADO ACTUAL DRIVER: "; do
        case $output in
            *"$text"*) ;;
            *) fail "no '$text' in the example session's output: $output" ;;
        esac
    done
    grep -q 'sendCommand_ZOR3DOF(1,0)' "$trace" || fail "the example session did not park: $(cat "$trace")"
    check=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-view" --check "$trace") || fail "zor3dof-view --check: $check"
    rm -f "$trace"
    example=$bin/../share/doc/zor3dof-testprogram/examples/simulator-check.toml
    plan=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-plan" "$example") || fail "zor3dof-plan on its example: $plan"
    motion=$bin/../share/doc/zor3dof-testprogram/examples/motion-characterisation.toml
    plan=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-plan" --dry-run "$motion") ||
        fail "zor3dof-plan --dry-run on the motion example: $plan"
    case $plan in *"motion tests: "*" s on a platform"*) ;; *) fail "the motion example's dry run: $plan" ;; esac
}

# Every program of a tree under /usr-like TOP has a manual page that
# renders without a warning, and man finds it by name; so has the recorder.
check_man_pages() {
    top=$1
    for program in $(ls "$top/bin") zor3dof-recorder; do
        page="$top/share/man/man1/$program.1.gz"
        [ "$program" != zor3dof-recorder ] || page="$top/share/man/man7/$program.7.gz"
        [ -f "$page" ] || fail "no manual page $page"
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
            fail "man cannot show $page"
        [ -z "$warnings" ] || fail "$page: $warnings"
        shown=$(MANPATH="$top/share/man" MANWIDTH=80 man "$program" 2>&1) || fail "man $program: $shown"
        case $shown in *"NAME"*"$program"*) ;; *) fail "man $program shows: $shown" ;; esac
    done
}

# The installed tree at TOP (a prefix, or /usr of a package).
check_tree() {
    top=$1
    for file in bin/zor3dof-testprogram bin/zor3dof-view bin/zor3dof-plan \
        lib/zor3dof-testprogram/libZOR3DOF_HOSTDRIVER.so \
        lib/zor3dof-testprogram/recorder/libZOR3DOF_HOSTDRIVER.so \
        lib/zor3dof-testprogram/recorder/README-RECORDER.txt \
        share/doc/zor3dof-testprogram/README.md share/doc/zor3dof-testprogram/manual.txt \
        share/doc/zor3dof-testprogram/copyright share/doc/zor3dof-testprogram/changelog.Debian.gz \
        share/doc/zor3dof-testprogram/examples/session.txt \
        share/doc/zor3dof-testprogram/examples/simulator-check.toml \
        share/doc/zor3dof-testprogram/examples/motion-characterisation.toml; do
        [ -f "$top/$file" ] || fail "$file is not installed"
    done
    # Nothing under the driver's name where the dynamic linker looks for
    # every program.
    stray=$(cd "$top" && find lib bin -maxdepth 1 -name '*ZOR3DOF_HOSTDRIVER*')
    [ -z "$stray" ] || fail "a driver library in a public folder: $stray"
    for program in zor3dof-testprogram zor3dof-plan; do
        runpath=$(readelf -d "$top/bin/$program" | grep 'RUNPATH') || fail "$program has no RUNPATH"
        case $runpath in
            *'[$ORIGIN/../lib/zor3dof-testprogram]'*) ;;
            *) fail "the run path of $program: $runpath" ;;
        esac
    done
    grep -q 'SIM 2' "$top/share/doc/zor3dof-testprogram/manual.txt" || fail "the manual lacks the start texts"
    # The Linux manual keeps the Linux blocks of the documents and no
    # Windows one, and no marker.
    grep -q -F 'xdg-open' "$top/share/doc/zor3dof-testprogram/manual.txt" || fail "the manual lacks the Linux blocks"
    ! grep -q -e '<!--' -e 'zor3dof-plan.exe --serial' "$top/share/doc/zor3dof-testprogram/manual.txt" ||
        fail "the manual has a marker or a Windows block"
    check_man_pages "$top"
    run_session "$top/bin"
}

# The recorder put in front of a "vendor" library (here the stand-in under
# the vendor's name), as the docs tell a Linux user, seen by ldd and by its
# trace.
check_recorder_in_front() {
    top=$1
    front="$work/recorder"
    mkdir "$front"
    cp "$top/lib/zor3dof-testprogram/recorder/libZOR3DOF_HOSTDRIVER.so" "$front/"
    cp "$top/lib/zor3dof-testprogram/libZOR3DOF_HOSTDRIVER.so" "$front/libZOR3DOF_HOSTDRIVER_VENDOR.so"
    loaded=$(LD_LIBRARY_PATH="$front" ldd "$top/bin/zor3dof-testprogram") || fail "ldd: $loaded"
    case $loaded in
        *"libZOR3DOF_HOSTDRIVER.so => $front/libZOR3DOF_HOSTDRIVER.so"*) ;;
        *) fail "ldd does not show the recorder in front: $loaded" ;;
    esac
    output=$(cd / && printf ' 0' | LD_LIBRARY_PATH="$front" "$top/bin/zor3dof-testprogram") ||
        fail "the console behind the recorder ended with status $?"
    case $output in *"Plataforma de movimiento arrancada"*) ;; *) fail "no start behind the recorder: $output" ;; esac
    grep -q 'source=recorder' "$front/ZOR3DOF_HOSTDRIVER.trace.txt" || fail "the recorder wrote no trace"
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_tree "$work/prefix"
    check_recorder_in_front "$work/prefix"
    ;;
tgz)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$work/out" >/dev/null
    archive=$(ls "$work"/out/*.tar.gz)
    mkdir "$work/unpacked"
    tar -xzf "$archive" -C "$work/unpacked"
    top=$(ls -d "$work"/unpacked/*)
    [ "$(basename "$archive" .tar.gz)" = "$(basename "$top")" ] || fail "$archive unpacks into $top"
    tree_files "$work/prefix" >"$work/installed"
    tree_files "$top" >"$work/packed"
    differences=$(diff "$work/installed" "$work/packed") || fail "the .tar.gz is not the installed tree: $differences"
    run_session "$top/bin"
    ;;
deb)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
    deb=$(ls "$work"/out/*.deb)
    info=$(dpkg-deb --info "$deb")
    for field in "Package: zor3dof-testprogram" "Version: 1." "Architecture: " "Depends: " "libc6 (>= " "Section: utils" \
        "zor3dof-testprogram(1)" "zor3dof-view(1)" "zor3dof-plan(1)" "zor3dof-results(1)" "zor3dof-recorder(7)"; do
        case $info in *"$field"*) ;; *) fail "no '$field' in the control data: $info" ;; esac
    done
    contents=$(dpkg-deb --contents "$deb")
    case $contents in *build*|*tests*|*recording*) fail "build or test files in the package: $contents" ;; esac
    dpkg-deb -x "$deb" "$work/root"
    tree_files "$work/prefix" >"$work/installed"
    tree_files "$work/root/usr" >"$work/packed"
    differences=$(diff "$work/installed" "$work/packed") || fail "the .deb is not the installed tree: $differences"
    check_tree "$work/root/usr"
    ;;
lintian)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
    deb=$(ls "$work"/out/*.deb)
    # The tags linux-package.cmake explains, one a line after "lintian: ".
    allowed=$(sed -n 's/^# lintian: \([a-z0-9-]*\).*/\1/p' "$source/packaging/linux-package.cmake" | paste -sd, -)
    report=$(lintian --no-cfg --fail-on error,warning ${allowed:+--suppress-tags "$allowed"} "$deb" 2>&1) ||
        fail "lintian: $report"
    echo "$report"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
