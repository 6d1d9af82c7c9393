#!/usr/bin/env bash
# The built launcher, end to end, under valgrind's memcheck: a whole run from
# a temporary folder with a stand-in `java` first on PATH, and a run of a
# launcher whose Frameworks folder lacks the shell plug-in. Each must end as
# it should, with no memory error and no block definitely or indirectly lost.
#
#   tests/valgrind/run.sh [BIN_DIR]    (default: build/release/bin)
#
# BIN_DIR holds a launcher built without sanitizers, with its Frameworks
# folder beside it. Ends with "valgrind: N passed, N failed" and a non-zero
# status when anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bin}
passed=0
failed=0

finish() {
    echo "valgrind: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

if ! command -v valgrind >/dev/null; then
    echo "valgrind: valgrind is not installed (apt-get install valgrind)" >&2
    failed=1
    finish
fi
if [ ! -x "$bin/launcher" ] || [ ! -e "$bin/Frameworks/libframework.so" ]; then
    echo "valgrind: no launcher with its Frameworks folder in $bin" \
        "(build it first: cmake --preset release && cmake --build --preset release --target launcher)" >&2
    failed=1
    finish
fi

# Each run starts from a folder of its own.
bin=$(cd "$bin" && pwd)
work=$(mktemp -d /tmp/launcher-valgrind-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The stand-in java writes its arguments, one per line, where it is told.
mkdir "$work/stub"
cat > "$work/stub/java" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" > "$VALGRIND_JAVA_RECORD"
STUB
chmod 755 "$work/stub/java"

# Runs one launcher under memcheck from its own empty folder. Leaves the
# status in $status, the launcher's standard error in $dir/stderr and
# valgrind's report in $dir/memcheck.log. A memory error or a lost block
# makes valgrind exit with 99 whatever the launcher returned.
memcheck() {
    local name=$1 launcher=$2
    dir=$work/$name
    mkdir -p "$dir/cwd"
    (
        cd "$dir/cwd" &&
            PATH="$work/stub:/usr/bin:/bin" VALGRIND_JAVA_RECORD="$dir/java-args" \
                valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
                --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
                --track-origins=yes --log-file="$dir/memcheck.log" \
                "$launcher" 2> "$dir/stderr"
    )
    status=$?
}

# What every run must show comes first, then the run's own `problem`.
report() {
    local name=$1 problem=$2
    if [ "$status" -eq 99 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$dir/memcheck.log"; then
        problem="memcheck found a memory error or a lost block"
    fi
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        echo "FAILED $name: $problem (status $status)"
        echo "--- the launcher's standard error:"
        cat "$dir/stderr"
        echo "--- valgrind's report:"
        cat "$dir/memcheck.log"
        echo "---"
    else
        passed=$((passed + 1))
        echo "ok     $name"
    fi
}

# A whole run: the editor's command starts java with its four arguments,
# and the launcher quits with 0.
memcheck whole-run "$bin/launcher"
problem=""
expected=$'--add-opens=java.desktop/sun.swing=ALL-UNNAMED\n--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED\n-jar\n./tarnwick-bpmn-editor.jar'
if [ "$status" -ne 0 ]; then
    problem="the launcher did not exit with 0"
elif [ "$(cat "$dir/java-args" 2>/dev/null)" != "$expected" ]; then
    problem="java did not run with the editor's arguments"
fi
report whole-run "$problem"

# A broken installation: the failure path frees what it took, too.
mkdir -p "$work/broken/Frameworks"
cp "$bin/launcher" "$work/broken/launcher"
cp "$bin/Frameworks/libframework.so" "$work/broken/Frameworks/"
memcheck missing-plugin "$work/broken/launcher"
problem=""
if [ "$status" -eq 0 ]; then
    problem="a launcher without its shell plug-in reported success"
elif ! grep -q "Shell.dylib" "$dir/stderr"; then
    problem="the launcher's error does not name Shell.dylib"
elif [ -e "$dir/java-args" ]; then
    problem="java ran without the shell plug-in"
fi
report missing-plugin "$problem"

finish
