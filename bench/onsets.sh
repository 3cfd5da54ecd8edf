#!/bin/bash
# Onsets: what --onsets adds to a run, in time and memory.
#
#   bench/onsets.sh [--runs N] [--work DIR]
#
#   --runs N    timed runs per command (default 9; medians are compared)
#   --work DIR  cache and build directory (default bench/work)
#
# On the one-hour recording, each setting with and without --onsets=FILE:
#   - `--levels=music --fps=24 1 1 0 0`, `--levels=music 1 2 0 0` (PAL) and
#     `--levels=music --fps=60 1 3 0 0`, on one thread (KORVAL_THREADS=1) and on all cores:
#     target with / without <= 1.2;
#   - `--fps=24 1 1 0 0` (classic levels, whose onsets take a pass of their own): shown only;
#   - peak memory (/usr/bin/time -v) of every run with onsets: at most 16 MiB.
# Needs Debian's cmake g++ python3 hyperfine time. Times never fail the run; the exit status
# is 1 when a memory check fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=$here/work
runs=9
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
command -v hyperfine >/dev/null || { echo "bench/onsets.sh needs hyperfine" >&2; exit 2; }
mkdir -p "$work"

section "build"
cores=$(nproc)
build_korval "$work/build-onsets"
bin=$work/build-onsets/src/korval
echo "korval: $bin ($(git -C "$root" rev-parse --short HEAD))"
echo "cores: $cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

section "recording"
hour=$work/recording-60min.wav
make_recording "$hour" 60
ls -l "$hour"
run_dir=$work/onsets-run
mkdir -p "$run_dir"
ln -sf "$hour" "$run_dir/audio.wav"
cat "$hour" >/dev/null  # into the page cache

settings=("--levels=music --fps=24 1 1 0 0" "--levels=music 1 2 0 0" "--levels=music --fps=60 1 3 0 0"
          "--fps=24 1 1 0 0")
for threads in 1 all; do
    env_threads=$([ $threads = all ] && echo "" || echo "KORVAL_THREADS=$threads")
    section "$threads thread(s), one hour ($runs runs each)"
    for args in "${settings[@]}"; do
        time_commands "$work/hyperfine-onsets.json" \
            without "cd '$run_dir' && env $env_threads '$bin' $args </dev/null >/dev/null" \
            with "cd '$run_dir' && env $env_threads '$bin' --onsets=onsets.txt $args </dev/null >/dev/null"
        target=$([[ $args == --levels=music* ]] && echo "(target <= 1.20)" || echo "(shown only)")
        printf '   %-34s without %.3f s, with %.3f s: %.2f %s\n' "$args" "${median[without]}" \
            "${median[with]}" "$(echo "${median[with]} / ${median[without]}" | bc -l)" "$target"
        (cd "$run_dir" && env $env_threads /usr/bin/time -v -o time.txt "$bin" \
            --onsets=onsets.txt $args </dev/null >/dev/null)
        rss=$(peak_rss "$run_dir/time.txt")
        printf '   %-34s peak RSS with onsets %.2f MiB, %d onsets, %s\n' "" \
            "$(echo "$rss / 1024" | bc -l)" "$(grep -vc '^#' "$run_dir/onsets.txt")" \
            "$(grep '^# tempo' "$run_dir/onsets.txt")"
        [ "$rss" -le $((16 * 1024)) ] || fail "$args --onsets: peak RSS above 16 MiB"
    done
done

section "result"
[ "$status" = 0 ] && echo "all checks passed" || echo "some checks FAILED"
exit "$status"
