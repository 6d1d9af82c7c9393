#!/usr/bin/env bash
# What ships, installed as CMake users install it: `cmake --install BUILD_DIR
# --prefix DIR` into a temporary DIR, which must then be the application's
# folder and hold nothing else (launcher, Frameworks/libframework.so,
# Frameworks/Shell.dylib), with no run path and no path of the build folder
# in any of them. Then the installed launcher runs end to end, with a
# stand-in `java` first on PATH: it must exit with 0, and java must have got
# the editor's four arguments.
#
#   tests/install/run.sh [BUILD_DIR]    (default: build/release)
#
# BUILD_DIR is a release build of what ships (cmake --workflow --preset
# release): a Debug build holds its own folder's path in its debug
# information. Ends with "install: N passed, N failed" and a non-zero status
# when anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
passed=0
failed=0

finish() {
    echo "install: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

# check NAME PROBLEM: PROBLEM empty is a pass; otherwise it is printed, with
# the file $details when there is one.
details=""
check() {
    local name=$1 problem=$2
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        echo "FAILED $name: $problem"
        if [ -n "$details" ] && [ -s "$details" ]; then
            sed 's/^/    /' "$details"
        fi
    else
        passed=$((passed + 1))
        echo "ok     $name"
    fi
    details=""
}

if [ ! -f "$build/CMakeCache.txt" ] || [ ! -x "$build/bin/launcher" ]; then
    echo "install: no built launcher in $build" \
        "(build it first: cmake --workflow --preset release)" >&2
    failed=1
    finish
fi
build=$(cd "$build" && pwd -P)
work=$(mktemp -d /tmp/launcher-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/app

# The installation itself.
details=$work/install.log
problem=""
cmake --install "$build" --prefix "$prefix" > "$details" 2>&1 || problem="cmake --install failed"
check install "$problem"

# Exactly the application's folder: the three files that ship, no more.
expected=$'Frameworks/Shell.dylib\nFrameworks/libframework.so\nlauncher'
installed=$(cd "$prefix" 2>/dev/null && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
problem=""
if [ "$installed" != "$expected" ]; then
    problem="the installed files are not exactly launcher, Frameworks/libframework.so and Frameworks/Shell.dylib"
    details=$work/files
    printf '%s\n' "$installed" > "$details"
fi
check "three files" "$problem"

# Each shipped file is found by its place, not through a path of the build.
problem=""
details=$work/paths
: > "$details"
for file in launcher Frameworks/libframework.so Frameworks/Shell.dylib; do
    [ -f "$prefix/$file" ] || continue
    if readelf -d "$prefix/$file" | grep -qE '\((RPATH|RUNPATH)\)'; then
        echo "$file has a run path" >> "$details"
    fi
    count=$(grep -c -F -- "$build" "$prefix/$file")
    if [ "$count" -ne 0 ]; then
        echo "$file holds the build folder's path $build ($count times)" >> "$details"
    fi
done
[ -s "$details" ] && problem="a build path is in what ships"
check "no build path" "$problem"

# The library keeps the bounds of its own initialiser table to itself; the
# program exports the bounds of its own, which the library looks up.
problem=""
details=$work/symbols
nm -D --defined-only "$prefix/Frameworks/libframework.so" 2>&1 | grep -E '__(start|stop)_' > "$details"
if [ -s "$details" ]; then
    problem="libframework.so exports section bounds"
elif ! nm -D --defined-only "$prefix/launcher" | grep -q ' __start_runtime_initializers$'; then
    problem="the launcher does not export the bounds of its initialiser table"
fi
check "exported symbols" "$problem"

# The installed launcher, end to end, from an empty folder of its own.
mkdir -p "$work/stub" "$work/cwd"
cat > "$work/stub/java" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" > "$INSTALL_JAVA_RECORD"
STUB
chmod 755 "$work/stub/java"
(
    cd "$work/cwd" &&
        PATH="$work/stub:/usr/bin:/bin" INSTALL_JAVA_RECORD="$work/java-args" \
            timeout 60 "$prefix/launcher" > "$work/stdout" 2> "$work/stderr"
)
status=$?
arguments=$'--add-opens=java.desktop/sun.swing=ALL-UNNAMED\n--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED\n-jar\n./tarnwick-bpmn-editor.jar'
problem=""
details=$work/stderr
if [ "$status" -ne 0 ]; then
    problem="the installed launcher exited with $status, not 0"
elif [ "$(cat "$work/java-args" 2>/dev/null)" != "$arguments" ]; then
    problem="java did not run with the editor's four arguments"
fi
check "installed launcher runs" "$problem"

finish
