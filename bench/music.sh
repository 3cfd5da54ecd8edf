#!/bin/bash
# Music levels: korval against the music levels of an earlier commit, and against `cat`.
#
#   bench/music.sh [--runs N] [--work DIR] [--base COMMIT]
#
#   --runs N       timed runs per command (default 9; medians are compared)
#   --work DIR     cache and build directory (default bench/work)
#   --base COMMIT  the program to compare with (default d985b80: one window per frame)
#
# On the one-hour recording, with `--levels=music --fps=24 1 1 0 0` (Blender's rate, 16 bands):
#   - korval and the base program on one thread (KORVAL_THREADS=1): target korval / base <= 2;
#   - korval on all cores against `cat` of the file: target at most 4;
#   - korval's peak memory (/usr/bin/time -v) on one thread and on all cores: at most 16 MiB.
# Then bench/music_checks.py on both programs: clicks, sines at six rates, a full-scale sine.
# Needs Debian's cmake g++ python3-numpy hyperfine time. Times never fail the run; the exit
# status is 1 when a memory check fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=$here/work
runs=9
base_commit=d985b80
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --base) base_commit=$2; shift 2 ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
command -v hyperfine >/dev/null || { echo "bench/music.sh needs hyperfine" >&2; exit 2; }
mkdir -p "$work"

section "builds"
cores=$(nproc)
build_korval "$work/build-music"
new=$work/build-music/src/korval
build_base "$base_commit"
base_bin=$work/korval-$base_commit
echo "korval:      $new ($(git -C "$root" rev-parse --short HEAD))"
echo "base ($base_commit): $base_bin"
echo "cores: $cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

section "recording"
hour=$work/recording-60min.wav
make_recording "$hour" 60
ls -l "$hour"
mkdir -p "$work/music-run"
ln -sf "$hour" "$work/music-run/audio.wav"
cat "$hour" >/dev/null  # into the page cache
args="--levels=music --fps=24 1 1 0 0"

time_line='   %-7s median %.3f s (%.3f to %.3f)\n'

section "one thread, one hour at 24 fps, 16 bands ($runs runs each)"
time_commands "$work/hyperfine-music-one.json" \
    base "cd '$work/music-run' && KORVAL_THREADS=1 '$base_bin' $args </dev/null >/dev/null" \
    korval "cd '$work/music-run' && KORVAL_THREADS=1 '$new' $args </dev/null >/dev/null"
printf '   korval / base = %.2f   (target <= 2)\n' \
    "$(echo "${median[korval]} / ${median[base]}" | bc -l)"

section "all cores against cat ($runs runs each)"
time_commands "$work/hyperfine-music-all.json" \
    cat "cat '$hour' >/dev/null" \
    korval "cd '$work/music-run' && '$new' $args </dev/null >/dev/null"
printf '   korval / cat = %.2f   (target <= 4)\n' \
    "$(echo "${median[korval]} / ${median[cat]}" | bc -l)"

section "peak memory (/usr/bin/time -v)"
for threads in 1 all; do
    env_threads=$([ $threads = all ] && echo "" || echo "KORVAL_THREADS=$threads")
    (cd "$work/music-run" && env $env_threads /usr/bin/time -v -o time.txt "$new" $args \
        </dev/null >/dev/null)
    rss=$(peak_rss "$work/music-run/time.txt")
    printf '   %-4s thread(s): peak RSS %.2f MiB\n' "$threads" "$(echo "$rss / 1024" | bc -l)"
    [ "$rss" -le $((16 * 1024)) ] || fail "music levels: peak RSS above 16 MiB"
done

section "what the levels show (bench/music_checks.py)"
for p in base korval; do
    bin=$([ $p = base ] && echo "$base_bin" || echo "$new")
    echo "-- $p"
    "$py" "$here/music_checks.py" "$bin" | sed 's/^/   /'
done

section "result"
[ "$status" = 0 ] && echo "all checks passed" || echo "some checks FAILED"
exit "$status"
