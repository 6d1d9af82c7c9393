#!/bin/bash
# Start-up and footprint benchmark of the launcher.
#
#   bench/run.sh [--rounds R] [--runs N] [--no-launcher]
#
# Builds the release preset's launcher and the benchmark contenders, then
# measures, with a stub `java` first on PATH:
#   launcher   build/release/bin/launcher, with Frameworks/ as it ships
#   floor      bench/floor.c: posix_spawn of /bin/sh -c, waitpid, exit 0
#   sh -c      /bin/sh -c with the command, run directly
#   script     bench/script_launcher.sh, a #!/bin/bash launcher
# Wall time (hyperfine; R rounds, default 10, of N runs, default 50),
# instructions of each contender's own process (callgrind, children not
# followed), resident memory of each contender's process while `java` runs
# (/proc), and where the launcher's instructions go. Prints a markdown
# report and writes it to bench/results.md; raw data stay in
# build/release/bench/work.
#
# --no-launcher measures the other contenders only (to try the harness while
# the launcher does not build). Needs hyperfine and valgrind (installed with
# apt-get when run as root); perf and strace are used when they are there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=10
RUNS=50
WITH_LAUNCHER=1
ARGS_TEXT="$*"

usage() {
    awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) ROUNDS=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --no-launcher) WITH_LAUNCHER=0; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
case "$ROUNDS$RUNS" in
*[!0-9]*) echo "run.sh: --rounds and --runs take whole numbers" >&2; exit 2 ;;
esac
if [ "$ROUNDS" -lt 1 ] || [ "$RUNS" -lt 10 ]; then
    echo "run.sh: at least 1 round of 10 runs" >&2
    exit 2
fi

note() { printf '==> %s\n' "$*" >&2; }
die() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# ---- tools ------------------------------------------------------------------

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v callgrind_annotate >/dev/null || missing+=(valgrind)
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        note "installing ${missing[*]}"
        apt-get install -y -q "${missing[@]}" >&2 ||
            die "apt-get could not install ${missing[*]} (run 'apt-get update' first?)"
    else
        die "missing tools; as root run: apt-get install ${missing[*]}"
    fi
fi
# Optional: perf (software counters) and strace (system calls).
if ! command -v strace >/dev/null && [ "$(id -u)" -eq 0 ]; then
    apt-get install -y -q strace >/dev/null 2>&1 || true
fi
HAVE_PERF=0
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
    HAVE_PERF=1
fi
HAVE_STRACE=0
command -v strace >/dev/null && HAVE_STRACE=1

# ---- build --------------------------------------------------------------------

BUILD=$ROOT/build/release
cd "$ROOT"
# Configured every time, so that the preset's settings as they are now apply.
note "configuring the release preset"
cmake --preset release >&2
targets=(launch_floor bench_java_stub)
[ "$WITH_LAUNCHER" -eq 1 ] && targets+=(launcher shell_plugin framework)
note "building ${targets[*]}"
cmake --build --preset release --target "${targets[@]}" >&2

SCRIPT=$ROOT/bench/script_launcher.sh
WORK=$BUILD/bench/work
[ -x "$BUILD/bench/launch_floor" ] && [ -x "$BUILD/bench/stub/java" ] ||
    die "the benchmark helpers did not build"
if [ "$WITH_LAUNCHER" -eq 1 ]; then
    for file in launcher Frameworks/libframework.so Frameworks/Shell.dylib; do
        [ -f "$BUILD/bin/$file" ] || die "the release build has no bin/$file"
    done
fi

# The launcher runs where the build put it: its search path for the
# framework names the build folder too, so a copy elsewhere would search
# one more folder and not be the launcher as built. The build tree is
# shared, though, so the binaries' checksums are taken now and compared at
# the end: a rebuild in the middle of a run fails the run.
rm -rf "$WORK"
mkdir -p "$WORK/stub"
cp "$BUILD/bench/launch_floor" "$WORK/launch_floor"
cp "$BUILD/bench/stub/java" "$WORK/stub/java"
LAUNCHER=$BUILD/bin/launcher
FLOOR=$WORK/launch_floor
STUB_DIR=$WORK/stub
MEASURED=()
[ "$WITH_LAUNCHER" -eq 1 ] &&
    MEASURED+=("$LAUNCHER" "$BUILD/bin/Frameworks/libframework.so" "$BUILD/bin/Frameworks/Shell.dylib")
CHECKSUMS=$(cd / && sha256sum "${MEASURED[@]}" "$FLOOR" "$STUB_DIR/java")

COMMAND=$(tail -n 1 "$SCRIPT")
[ ${#COMMAND} -eq 170 ] || die "the launch command in $SCRIPT is not 170 bytes"

# Every contender runs in the same small environment, the stub `java` first
# on PATH: the size of the environment is work too (the dynamic loader scans
# it), and this keeps the figures independent of the caller's.
CLEAN=(env -i "PATH=$STUB_DIR:/usr/bin:/bin")

NAMES=()
declare -A ARGV   # name -> the command as one line (for hyperfine -N)
declare -A EXEC   # name -> the command, as words separated by newlines
add() {
    local name=$1
    shift
    local word line="" words=""
    for word in "$@"; do
        line+="${line:+ }'$word'"
        words+="$word"$'\n'
    done
    NAMES+=("$name")
    ARGV[$name]=$line
    EXEC[$name]=$words
}
[ "$WITH_LAUNCHER" -eq 1 ] && add launcher "$LAUNCHER"
add floor "$FLOOR"
add "sh -c" /bin/sh -c "$COMMAND"
add script "$SCRIPT"

# The words of contender $1, in WORDS.
words_of() {
    mapfile -t WORDS <<<"${EXEC[$1]%$'\n'}"
}

# Runs contender $1 in the clean environment, with the rest as a prefix:
# variables (NAME=value) first, then a tool (valgrind, perf ...).
run_contender() {
    local name=$1
    shift
    words_of "$name"
    "${CLEAN[@]}" "$@" "${WORDS[@]}"
}

# ---- every contender runs the same command ----------------------------------------

note "checking that every contender runs the stub the same way"
reference=""
for name in "${NAMES[@]}"; do
    rec=$WORK/record.$RANDOM
    run_contender "$name" "BENCH_JAVA_RECORD=$rec" >/dev/null 2>"$WORK/stderr" ||
        die "$name failed: $(cat "$WORK/stderr")"
    [ -f "$rec" ] || die "$name did not run java"
    [ "$(grep -c '^$' "$rec")" -eq 1 ] || die "$name ran java more than once"
    if [ -z "$reference" ]; then
        reference=$(cat "$rec")
    elif [ "$(cat "$rec")" != "$reference" ]; then
        die "$name ran java otherwise than ${NAMES[0]}: $(cat "$rec")"
    fi
done
FOLDER_NOTE="The editor's folder exists: cd succeeds for every contender."
if [ ! -d /applications/tarnwick ]; then
    FOLDER_NOTE="The editor's folder /applications/tarnwick/ is absent here: every contender's shell pays the same failed \`cd\` (a line on standard error) and runs \`java\` in the current folder."
fi

# ---- wall time -----------------------------------------------------------------------

# hyperfine times its commands one after the other; rounds in a rotated order
# spread drift (frequency, other load) over all contenders, and each ratio is
# taken within one round.
note "wall time: $ROUNDS rounds of $RUNS runs per contender"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
count=${#NAMES[@]}
for ((round = 0; round < ROUNDS; round++)); do
    hf=("${CLEAN[@]}" hyperfine -N --style none --warmup $((RUNS / 10)) --runs "$RUNS"
        --export-csv "$WORK/wall.$round.csv")
    for ((i = 0; i < count; i++)); do
        name=${NAMES[$(((i + round) % count))]}
        hf+=(--command-name "$name" "${ARGV[$name]}")
    done
    "${hf[@]}" >/dev/null 2>"$WORK/stderr" || die "hyperfine failed: $(cat "$WORK/stderr")"
    note "round $((round + 1)) of $ROUNDS done"
done

LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# Per contender: median over rounds of the round's median, mean, user, system
# (milliseconds); per pair: the median and range over rounds of the ratio of
# the round medians.
cat "$WORK"/wall.*.csv | awk -F, -v rounds="$ROUNDS" '
    function median(list, n,    a, i, j, t) {
        n = split(list, a, " ")
        for (i = 2; i <= n; i++)
            for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == "command" { round++; next }
    {
        med[$1] = med[$1] " " $4 * 1000; mean[$1] += $2 * 1000; sd[$1] += $3 * 1000
        user[$1] += $5 * 1000; sys[$1] += $6 * 1000
        byround[round, $1] = $4; names[$1] = 1
    }
    END {
        for (n in names)
            printf "wall\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", n, median(med[n]),
                   mean[n] / rounds, sd[n] / rounds, user[n] / rounds, sys[n] / rounds
        split("launcher floor|launcher script|floor sh -c|script floor", pairs, "|")
        for (p in pairs) {
            split(pairs[p], ab, " ")
            a = ab[1]; b = substr(pairs[p], length(a) + 2)
            if (!(a in names) || !(b in names)) continue
            list = ""; lo = 1e9; hi = 0
            for (r = 1; r <= round; r++) {
                q = byround[r, a] / byround[r, b]; list = list " " q
                if (q < lo) lo = q; if (q > hi) hi = q
            }
            printf "ratio\t%s/%s\t%.3f\t%.3f\t%.3f\n", a, b, median(list), lo, hi
        }
    }' >"$WORK/wall.tsv"

# ---- instructions ------------------------------------------------------------------------

note "instructions: callgrind on each contender's own process"
declare -A IR
for name in "${NAMES[@]}"; do
    out=$WORK/callgrind.${name// /_}.out
    run_contender "$name" valgrind --tool=callgrind --callgrind-out-file="$out" \
        >/dev/null 2>"$WORK/stderr" || die "callgrind on $name failed: $(cat "$WORK/stderr")"
    IR[$name]=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
done

# Self instructions per object of a callgrind profile: "count<TAB>object".
# A cost line right after calls= is the callee's inclusive cost, not self.
by_object() {
    awk '
        function named(text,    id) {
            if (match(text, /^\([0-9]+\)/)) {
                id = substr(text, 1, RLENGTH); text = substr(text, RLENGTH + 2)
                if (text != "") name[id] = text
                return name[id]
            }
            return text
        }
        /^ob=/ { ob = named(substr($0, 4)); next }
        /^cob=/ { named(substr($0, 5)); next }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ { if (!skip) self[ob] += $2; skip = 0; next }
        { skip = 0 }
        END { for (o in self) printf "%d\t%s\n", self[o], o }' "$1" | sort -rn
}

# ---- memory ------------------------------------------------------------------------------

# Starts contender $1 with a `java` that waits, reads the contender's own
# /proc entries while it waits for java, then lets java end. Prints
# "VmRSS RssAnon RssFile Pss" in KiB. On the way it checks that the shell
# that started java got the launch command byte for byte.
memory_once() {
    local name=$1 hold=$WORK/hold.$RANDOM pid java shell tries=0 figures
    mkdir -p "$hold"
    # A simple command, so that $! is the contender itself (env execs it),
    # not a subshell.
    words_of "$name"
    "${CLEAN[@]}" "BENCH_JAVA_HOLD=$hold" "${WORDS[@]}" >/dev/null 2>&1 &
    pid=$!
    while [ ! -f "$hold/started" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 2000 ] || ! kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            die "$name never started java"
        fi
        sleep 0.005
    done
    figures=$(awk '
        /^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 } /^RssFile:/ { file = $2 } /^Pss:/ { pss = $2 }
        END { print rss, anon, file, pss }' "/proc/$pid/status" "/proc/$pid/smaps_rollup")
    java=$(cat "$hold/started")
    shell=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$java/stat")
    if [ "$name" != script ] && [ "$(tr '\0' '\n' <"/proc/$shell/cmdline" | tail -n 1)" != "$COMMAND" ]; then
        touch "$hold/release"
        die "$name gave its shell another command: $(tr '\0' ' ' <"/proc/$shell/cmdline")"
    fi
    touch "$hold/release"
    wait "$pid" || die "$name failed while its memory was read"
    echo "$figures"
}

note "memory: VmRSS of each contender's own process while java runs"
# Resident pages depend on what the page cache holds and on the kernel's
# fault-around, so several samples, taken in turn, and the median.
MEMORY_SAMPLES=9
declare -A MEM SAMPLES RSS_RANGE
for ((sample = 0; sample < MEMORY_SAMPLES; sample++)); do
    for name in "${NAMES[@]}"; do
        SAMPLES[$name]+="$(memory_once "$name")"$'\n'
    done
done
for name in "${NAMES[@]}"; do
    # The sample with the median VmRSS.
    MEM[$name]=$(printf '%s' "${SAMPLES[$name]}" | sort -n | sed -n "$((MEMORY_SAMPLES / 2 + 1))p")
    RSS_RANGE[$name]=$(printf '%s' "${SAMPLES[$name]}" | sort -n | awk 'NR == 1 { low = $1 } { high = $1 } END { print low "–" high }')
done

# ---- the launcher in detail -------------------------------------------------------------------

if [ "$WITH_LAUNCHER" -eq 1 ]; then
    note "the launcher in detail: objects, functions, dynamic loader"
    callgrind_annotate --auto=no --inclusive=yes --threshold=100 \
        "$WORK/callgrind.launcher.out" >"$WORK/launcher.inclusive.txt" 2>/dev/null || true
    callgrind_annotate --auto=no --threshold=99 \
        "$WORK/callgrind.launcher.out" >"$WORK/launcher.self.txt" 2>/dev/null || true
    callgrind_annotate --auto=no --inclusive=yes --threshold=100 \
        "$WORK/callgrind.floor.out" >"$WORK/floor.inclusive.txt" 2>/dev/null || true
    for name in launcher floor; do
        mkdir -p "$WORK/ld.$name"
        run_contender "$name" LD_DEBUG=statistics "LD_DEBUG_OUTPUT=$WORK/ld.$name/pid" \
            >/dev/null 2>&1 || true
    done
    # Resident memory by object, once, with address-space randomisation off
    # (setarch -R) so that the split is the same from run to run.
    for name in launcher floor; do
        hold=$WORK/smaps.$name
        mkdir -p "$hold"
        words_of "$name"
        setarch -R "${CLEAN[@]}" "BENCH_JAVA_HOLD=$hold" "${WORDS[@]}" >/dev/null 2>&1 &
        pid=$!
        tries=0
        while [ ! -f "$hold/started" ] && [ $((tries += 1)) -lt 2000 ]; do sleep 0.005; done
        awk -v program="${WORDS[0]##*/}" '/^[0-9a-f]+-[0-9a-f]+ / {
                object = $6 == "" ? "(anonymous)" : $6; sub(/.*\//, "", object)
                if (object == program) object = "(the program)" }
            /^Rss:/ { rss[object] += $2 }
            END { for (o in rss) if (rss[o] > 0) printf "%s\t%d\n", o, rss[o] }' \
            "/proc/$pid/smaps" >"$WORK/smaps.$name.tsv" 2>/dev/null || true
        touch "$hold/release"
        wait "$pid" || true
    done
    if [ "$HAVE_STRACE" -eq 1 ]; then
        for name in launcher floor; do
            run_contender "$name" strace -o "$WORK/strace.$name.txt" >/dev/null 2>&1 || true
        done
    fi
    if [ "$HAVE_PERF" -eq 1 ]; then
        for name in launcher floor; do
            run_contender "$name" perf stat --no-inherit -x, -r 50 \
                -e task-clock,page-faults,context-switches -o "$WORK/perf.$name.csv" \
                >/dev/null 2>&1 || true
        done
    fi
fi

# ---- the report ----------------------------------------------------------------------------

# The LD_DEBUG_OUTPUT file of the lowest process id in folder $1.
first_pid_file() { find "$1" -name 'pid.*' | sort -t. -k2 -n | awk 'NR == 1'; }
# The first $2 function lines of a callgrind_annotate listing, paths shortened.
top_functions() {
    awk -v limit="$2" 'match($0, /^ *[0-9,]+ +\( *[0-9.]+%\) +/) && !/PROGRAM TOTALS/ {
            head = substr($0, 1, RLENGTH); rest = substr($0, RLENGTH + 1); obj = ""
            if (match(rest, / \[[^]]*\]$/)) {
                obj = substr(rest, RSTART + 2, RLENGTH - 3); rest = substr(rest, 1, RSTART - 1)
                sub(/.*\//, "", obj); obj = "  [" obj "]"
            }
            sub(/^[^ :]*:/, "", rest)
            print head rest obj
            if (++printed == limit) exit
        }' "$1"
}
# The inclusive count of routine $2 in callgrind_annotate listing $1, or "-".
inclusive_of() {
    awk -v routine="$2" 'match($0, /^ *[0-9,]+ +\( *[0-9.]+%\) +/) {
            count = $1; rest = substr($0, RLENGTH + 1)
            sub(/ \[[^]]*\]$/, "", rest); sub(/^[^ :]*:/, "", rest)
            if (rest == routine) { print count; found = 1; exit }
        }
        END { if (!found) print "-" }' "$1"
}
field() { awk -F'\t' -v k="$1" -v n="$2" -v c="$3" '$1 == k && $2 == n { print $c }' "$WORK/wall.tsv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 <= t + 0) ? "met" : "missed" }'; }
mem() {
    local -a figures
    read -r -a figures <<<"${MEM[$1]}"
    echo "${figures[$(($2 - 1))]}"
}

report() {
    local name commit
    commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo "?")
    [ -n "$(git -C "$ROOT" status --porcelain -- launcher framework plugins 2>/dev/null)" ] &&
        commit+=" (with uncommitted changes)"
    echo "# Launcher start-up and footprint"
    echo
    echo "Produced by \`bench/run.sh${ARGS_TEXT:+ $ARGS_TEXT}\` at commit $commit, $(date -u '+%Y-%m-%d %H:%M UTC'),"
    echo "on $(nproc) cores of $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), Linux $(uname -r);"
    echo "$(hyperfine --version), $(valgrind --version). Every contender runs under"
    echo "\`env -i PATH=STUB:/usr/bin:/bin\`, where STUB holds \`java\` built from bench/java_stub.c."
    echo "$FOLDER_NOTE"
    echo
    echo "| contender | wall median (ms) | wall mean ± σ (ms) | user (ms) | sys (ms) | instructions, own process | VmRSS waiting, median (range) (KiB) | RssAnon / RssFile (KiB) | Pss (KiB) |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
    for name in "${NAMES[@]}"; do
        printf '| %s | %s | %s ± %s | %s | %s | %s | %s | %s / %s | %s |\n' "$name" \
            "$(field wall "$name" 3)" "$(field wall "$name" 4)" "$(field wall "$name" 5)" \
            "$(field wall "$name" 6)" "$(field wall "$name" 7)" "${IR[$name]}" \
            "$(mem "$name" 1) (${RSS_RANGE[$name]})" "$(mem "$name" 2)" "$(mem "$name" 3)" "$(mem "$name" 4)"
    done
    echo
    echo "Wall time: $ROUNDS rounds, each $RUNS runs of every contender (hyperfine -N, order rotated per round);"
    echo "a ratio is taken within each round and given as the median over rounds, with its range."
    echo "Load average (1, 5, 15 min) as the timing began: $LOAD_BEFORE; as it ended: $LOAD_AFTER."
    echo "Instructions: \`valgrind --tool=callgrind\`, children not followed. Memory: the median of $MEMORY_SAMPLES runs,"
    echo "read from /proc/PID/status and smaps_rollup of the contender's own process while \`java\` waits."
    echo
    echo "| figure | value | range over rounds | target | |"
    echo "| --- | ---: | ---: | ---: | --- |"
    if [ "$WITH_LAUNCHER" -eq 1 ]; then
        local q
        q=$(field ratio launcher/floor 3)
        echo "| wall time, launcher / floor | $q | $(field ratio launcher/floor 4)–$(field ratio launcher/floor 5) | ≤ 1.10 | $(verdict "$q" 1.10) |"
        q=$(field ratio launcher/script 3)
        echo "| wall time, launcher / script | $q | $(field ratio launcher/script 4)–$(field ratio launcher/script 5) | | |"
        q=$(ratio "${IR[launcher]}" "${IR[floor]}")
        echo "| instructions, launcher / floor | $q | | ≤ 2 | $(verdict "$q" 2) |"
        q=$(ratio "$(mem launcher 1)" "$(mem floor 1)")
        echo "| VmRSS waiting, launcher / floor | $q | | ≤ 1.25 | $(verdict "$q" 1.25) |"
    fi
    echo "| wall time, floor / sh -c | $(field ratio "floor/sh -c" 3) | $(field ratio "floor/sh -c" 4)–$(field ratio "floor/sh -c" 5) | | |"
    echo "| wall time, script / floor | $(field ratio script/floor 3) | $(field ratio script/floor 4)–$(field ratio script/floor 5) | | |"
    [ "$WITH_LAUNCHER" -eq 1 ] || return 0

    echo
    echo "## Where the launcher's instructions go"
    echo
    echo "By phase: inclusive instructions of the routines that begin each (callgrind). Lazy"
    echo "binding happens inside the other phases and is counted there too."
    echo
    echo "| phase (routine) | launcher | floor |"
    echo "| --- | ---: | ---: |"
    local phase
    for phase in "start-up linking, before main|dl_main" \
        "lazy binding of first calls, all phases|_dl_runtime_resolve_xsave" \
        "main|main" \
        "runtime start|RuntimeInit" \
        "initialisers: class tables|RuntimePerformInitializers" \
        "early start-up|_EarlyStartup()" \
        "plug-in dlopen|dlopen@@GLIBC_2.34" \
        "application object|_NewAppInstance()" \
        "event loop: activation, Shell.Execute, Quit|_RuntimeRun" \
        "spawning the shell|posix_spawn@@GLIBC_2.15" \
        "finalisers and exit|RuntimePerformFinalizers" \
        "process exit|exit"; do
        echo "| ${phase%%|*} (\`${phase#*|}\`) | $(inclusive_of "$WORK/launcher.inclusive.txt" "${phase#*|}") | $(inclusive_of "$WORK/floor.inclusive.txt" "${phase#*|}") |"
    done
    echo
    echo "Self instructions by object (callgrind):"
    echo
    echo "| object | instructions | share |"
    echo "| --- | ---: | ---: |"
    by_object "$WORK/callgrind.launcher.out" | awk -F'\t' -v total="${IR[launcher]}" -v root="$ROOT/" '
        { o = $2; sub(root, "", o); printf "| %s | %d | %.1f%% |\n", o, $1, 100 * $1 / total }'
    echo
    echo "Top functions by inclusive and by self instructions (callgrind_annotate):"
    echo
    echo '```'
    top_functions "$WORK/launcher.inclusive.txt" 25
    echo '```'
    echo
    echo '```'
    top_functions "$WORK/launcher.self.txt" 15
    echo '```'
    echo
    echo "Dynamic loader, \`LD_DEBUG=statistics\` (one run; the first process of each, i.e. not its shell):"
    echo
    echo "| figure | launcher | floor |"
    echo "| --- | ---: | ---: |"
    awk -F': *' 'FNR == 1 { file++ }
        /statistics:|^[^:]*:[ \t]*$/ { next }
        { sub(/^[ \t]*/, "", $2); key = $2; sub(/ cycles.*/, "", $3); v[file, key] = $3
          if (file == 1 && !(key in seen)) { seen[key] = 1; order[++n] = key } }
        END { for (i = 1; i <= n; i++) printf "| %s | %s | %s |\n", order[i], v[1, order[i]], v[2, order[i]] }' \
        "$(first_pid_file "$WORK/ld.launcher")" "$(first_pid_file "$WORK/ld.floor")"
    echo
    echo "Resident memory by object while \`java\` waits (KiB; one run under \`setarch -R\`, so that"
    echo "the split does not move with address-space randomisation):"
    echo
    echo "| object | launcher | floor |"
    echo "| --- | ---: | ---: |"
    awk -F'\t' 'FNR == 1 { file++ } { v[file, $1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
        END { for (i = 1; i <= n; i++) { o = order[i]
                  printf "| %s | %s | %s |\n", o,
                         (1, o) in v ? v[1, o] : "-", (2, o) in v ? v[2, o] : "-" } }' \
        "$WORK/smaps.launcher.tsv" "$WORK/smaps.floor.tsv" | sort -t'|' -k3,3 -rn
    awk -F'\t' 'FNR == 1 { file++ } { total[file] += $2 } END { printf "| total | %d | %d |\n", total[1], total[2] }' \
        "$WORK/smaps.launcher.tsv" "$WORK/smaps.floor.tsv"
    echo
    echo "The contender's own process (perf stat --no-inherit -r 50; strace without -f, one run):"
    echo
    echo "| figure | launcher | floor |"
    echo "| --- | ---: | ---: |"
    if [ -f "$WORK/perf.launcher.csv" ]; then
        awk -F, 'FNR == 1 { file++ } /^#/ || NF < 3 { next }
            { value[file, $3] = $1 " " $2; if (file == 1) order[++n] = $3 }
            END { for (i = 1; i <= n; i++) printf "| %s | %s | %s |\n", order[i], value[1, order[i]], value[2, order[i]] }' \
            "$WORK/perf.launcher.csv" "$WORK/perf.floor.csv"
    fi
    if [ -f "$WORK/strace.launcher.txt" ]; then
        syscalls() { grep -v '^---\|^+++' "$1" | grep -c "${2:-.}" || true; }
        echo "| system calls | $(syscalls "$WORK/strace.launcher.txt") | $(syscalls "$WORK/strace.floor.txt") |"
        echo "| failed system calls | $(syscalls "$WORK/strace.launcher.txt" ' = -1 ') | $(syscalls "$WORK/strace.floor.txt" ' = -1 ') |"
        echo "| openat + newfstatat | $(syscalls "$WORK/strace.launcher.txt" '^openat\|^newfstatat') | $(syscalls "$WORK/strace.floor.txt" '^openat\|^newfstatat') |"
        echo "| mmap + mprotect + munmap | $(syscalls "$WORK/strace.launcher.txt" '^mmap\|^mprotect\|^munmap') | $(syscalls "$WORK/strace.floor.txt" '^mmap\|^mprotect\|^munmap') |"
    fi
}

[ "$(cd / && sha256sum "${MEASURED[@]}" "$FLOOR" "$STUB_DIR/java")" = "$CHECKSUMS" ] ||
    die "the launcher was rebuilt during the run; run again"

report >"$WORK/results.md"
cp "$WORK/results.md" "$ROOT/bench/results.md"
cat "$WORK/results.md"
note "written to bench/results.md; raw data in ${WORK#"$ROOT"/}"
