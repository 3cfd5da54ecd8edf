# shellcheck shell=bash disable=SC2034,SC2154  # sourced: the scripts set and use these
# Shared by the bench scripts, sourced after they set $here (this folder).
root=$(cd "$here/.." && pwd)
py=/usr/bin/python3
settings=("1 2 0 0" "2 3 1 9")
status=0

section() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*"; status=1; }

# The peak resident memory in KiB and the wall-clock time from a `/usr/bin/time -v` report.
peak_rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
wall_time() { awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$1"; }

# Builds korval (Release, without the tests) in the build folder DIR.
build_korval() {  # DIR
    local cores
    cores=$(nproc)
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF >/dev/null
    cmake --build "$1" -j "$(( cores < 8 ? cores : 8 ))" --target korval >/dev/null
}

# The program of an earlier commit, built once into $work/korval-COMMIT.
build_base() {  # COMMIT
    local bin=$work/korval-$1 tree
    [ -x "$bin" ] && return 0
    tree=$(mktemp -d "${TMPDIR:-/tmp}/korval-base.XXXXXX")
    git -C "$root" worktree add --detach "$tree" "$1" >/dev/null 2>&1
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF >/dev/null
    cmake --build "$tree/build" -j 8 --target korval >/dev/null
    cp "$tree/build/src/korval" "$bin"
    git -C "$root" worktree remove --force "$tree"
}

# The recording FILE of MINUTES minutes (bench/make_recording.py), made once.
make_recording() {  # FILE MINUTES
    [ -s "$1" ] && return 0
    "$py" "$here/make_recording.py" "$1.part" --minutes "$2" && mv "$1.part" "$1"
}

# Times the named commands with hyperfine ($runs runs after one warm-up) into JSON and sets
# median[NAME] to each one's median seconds; with time_line set (a printf format of the name,
# median, min and max), prints a line each.
declare -A median
time_line=
time_commands() {  # JSON NAME COMMAND NAME COMMAND ...
    local json=$1 args=() name m lo hi
    shift
    while [ $# -gt 0 ]; do args+=(-n "$1" "$2"); shift 2; done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" "${args[@]}" >/dev/null
    while read -r name m lo hi; do
        median[$name]=$m
        # shellcheck disable=SC2059  # the format is the script's own
        [ -z "$time_line" ] || printf "$time_line" "$name" "$m" "$lo" "$hi"
    done < <("$py" -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["median"], r["min"], r["max"])' "$json")
}
