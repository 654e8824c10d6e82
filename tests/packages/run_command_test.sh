#!/bin/sh
# tools/run.sh on a machine where every package is missing, with stand-ins
# for dpkg, id, apt-get and cmake in front of the real ones: as a user it
# prints the one install line and stops with status 1 before any build; as
# root it updates the lists once, installs what is missing, builds and
# starts the console with the arguments given.
#   run_command_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d /tmp/zor3dof-run-command-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/tree/tools" "$work/bin"
cp "$source_dir/tools/run.sh" "$work/tree/tools/run.sh"
log=$work/log
cat >"$work/bin/dpkg" <<'END'
#!/bin/sh
exit 1
END
cat >"$work/bin/id" <<'END'
#!/bin/sh
echo "$FAKE_UID"
END
cat >"$work/bin/apt-get" <<END
#!/bin/sh
echo "apt-get \$*" >>"$log"
END
# The build leaves a console that says how it was started.
cat >"$work/bin/cmake" <<END
#!/bin/sh
echo "cmake \$*" >>"$log"
mkdir -p build
printf '#!/bin/sh\necho "console \$*" >>"$log"\n' >build/zor3dof-testprogram
chmod +x build/zor3dof-testprogram
END
chmod +x "$work/bin/"*
packages="cmake g++ make libtomlplusplus-dev nlohmann-json3-dev libsqlite3-dev libpq-dev libcpp-httplib-dev"

status=0
FAKE_UID=1000 PATH="$work/bin:$PATH" "$work/tree/tools/run.sh" SIM 1 - >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "as a user the command ended with status $status, not 1"
[ "$(grep -c '^apt-get' "$work/out")" -eq 1 ] || fail "as a user it printed: $(cat "$work/out")"
grep -qx "apt-get install -y $packages" "$work/out" || fail "the install line is not right: $(cat "$work/out")"
[ ! -e "$log" ] || fail "as a user it went on: $(cat "$log")"

FAKE_UID=0 PATH="$work/bin:$PATH" "$work/tree/tools/run.sh" SIM 2 trace.txt >"$work/out" 2>&1 ||
    fail "as root the command failed: $(cat "$work/out")"
expected="apt-get update -q
apt-get install -y -q $packages
cmake -S . -B build --log-level=WARNING
cmake --build build -j $(nproc 2>/dev/null || echo 2) --target zor3dof-testprogram
cmake --build build -j $(nproc 2>/dev/null || echo 2)
console SIM 2 trace.txt"
# The other programs build beside the console: their build may come before or after its start.
[ "$(sort "$log")" = "$(printf '%s\n' "$expected" | sort)" ] || fail "as root it ran: $(cat "$log")"
[ "$(sed -n 4p "$log")" = "cmake --build build -j $(nproc 2>/dev/null || echo 2) --target zor3dof-testprogram" ] ||
    fail "the console was not built first: $(cat "$log")"
# A machine shared with others: the jobs limited, a limit that is no number refused before any build.
rm -f "$log"
ZOR3DOF_BUILD_JOBS=3 FAKE_UID=0 PATH="$work/bin:$PATH" "$work/tree/tools/run.sh" >"$work/out" 2>&1 ||
    fail "with ZOR3DOF_BUILD_JOBS=3 the command failed: $(cat "$work/out")"
[ "$(grep -c -- '--build build -j 3' "$log")" -eq 2 ] || fail "ZOR3DOF_BUILD_JOBS=3 was not the limit: $(cat "$log")"
rm -f "$log"
status=0
ZOR3DOF_BUILD_JOBS=all FAKE_UID=0 PATH="$work/bin:$PATH" "$work/tree/tools/run.sh" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "ZOR3DOF_BUILD_JOBS=all ended with status $status, not 2"
grep -q 'ZOR3DOF_BUILD_JOBS must be a whole number' "$work/out" || fail "ZOR3DOF_BUILD_JOBS=all said: $(cat "$work/out")"
! grep -q -- '--build' "$log" 2>/dev/null || fail "ZOR3DOF_BUILD_JOBS=all built: $(cat "$log")"
echo "ok: tools/run.sh"
