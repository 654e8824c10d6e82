#!/bin/sh
# The installed console and the Linux packages, checked as a user would get
# them.
#   package_test.sh install BUILD_DIR   install into a temporary prefix and
#                                       run a short session from elsewhere
#   package_test.sh deb BUILD_DIR       make the .deb, read its control data
#                                       and contents, run the console from it
set -eu
mode=$1
build=$2
work=$(mktemp -d /tmp/zor3dof-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Pause key, option 8 on platform 1, a key, then 0 to quit, traced; then
# the session viewer checks the trace.
run_session() {
    bin=$1
    trace="$work/session-trace.txt"
    output=$(cd / && printf ' 81\n 0' | env -u LD_LIBRARY_PATH "$bin/zor3dof-testprogram" SIM 1 "$trace") ||
        fail "the console ended with status $?"
    case $output in
        *"Plataforma de movimiento arrancada"*) ;;
        *) fail "the stand-in driver did not start: $output" ;;
    esac
    case $output in
        *"STATUS: 1"*"AXIS 3 POSITION: 0.500000"*) ;;
        *) fail "option 8 did not read the simulated platform: $output" ;;
    esac
    check=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-view" --check "$trace") || fail "zor3dof-view --check: $check"
    rm -f "$trace"
    example=$bin/../share/doc/zor3dof-testprogram/examples/simulator-check.toml
    plan=$(cd / && env -u LD_LIBRARY_PATH "$bin/zor3dof-plan" "$example") || fail "zor3dof-plan on its example: $plan"
}

case $mode in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    for file in bin/zor3dof-testprogram bin/zor3dof-view bin/zor3dof-plan lib/libZOR3DOF_HOSTDRIVER.so \
        share/doc/zor3dof-testprogram/README.md share/man/man1/zor3dof-plan.1; do
        [ -f "$work/prefix/$file" ] || fail "$file is not installed"
    done
    run_session "$work/prefix/bin"
    ;;
deb)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
    deb=$(ls "$work"/out/*.deb)
    info=$(dpkg-deb --info "$deb")
    for field in "Package: zor3dof-testprogram" "Version: " "Architecture: " "Depends: libc6"; do
        case $info in *"$field"*) ;; *) fail "no '$field' in the control data: $info" ;; esac
    done
    contents=$(dpkg-deb --contents "$deb")
    for file in ./usr/bin/zor3dof-testprogram ./usr/bin/zor3dof-view ./usr/bin/zor3dof-plan ./usr/lib/libZOR3DOF_HOSTDRIVER.so \
        ./usr/share/doc/zor3dof-testprogram/README.md; do
        case $contents in *" $file"*) ;; *) fail "$file is not in the package: $contents" ;; esac
    done
    case $contents in *build*|*tests*|*recording*) fail "build or test files in the package: $contents" ;; esac
    dpkg-deb -x "$deb" "$work/root"
    run_session "$work/root/usr/bin"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
