#!/bin/bash
# Threads and batched writes: korval against the single-threaded program of commit 8231393.
#
#   bench/threads.sh [--runs N] [--work DIR] [--base COMMIT] [--no-big]
#
#   --runs N       timed runs per command (default 9; the medians are compared)
#   --work DIR     cache and build directory (default bench/work)
#   --base COMMIT  the program to compare with (default 8231393)
#   --no-big       skip the 5 GiB RF64 memory run
#
# In one run it shows, on the one-hour recording, for "1 2 0 0" and "2 3 1 9":
#   - the base program and korval both held to two cores (taskset -c 0,1): target 2.5x;
#   - korval on all cores against `cat` of the file: target at most 4x with 8 or more cores;
# then the four-minute song (korval no slower than the base program), the writes that reach
# the data file, and korval's peak memory on one, two and all cores and at the most threads.
# Needs Debian's cmake g++ python3-numpy hyperfine strace time util-linux (taskset).
# Times never fail the run; the exit status is 1 when a write count or memory check fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=$here/work
runs=9
base_commit=8231393
big=1
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --base) base_commit=$2; shift 2 ;;
        --no-big) big=0; shift ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
mkdir -p "$work"

load() { cut -d' ' -f1-3 /proc/loadavg; }

section "machine"
cores=$(nproc)
echo "cores: $cores ($(nproc --all) online), load average at the start: $(load)"

section "builds"
build_korval "$work/build-threads"
new=$work/build-threads/src/korval
build_base "$base_commit"
base_bin=$work/korval-$base_commit
echo "korval:      $new ($(git -C "$root" rev-parse --short HEAD))"
echo "base ($base_commit): $base_bin"

section "recordings"
hour=$work/recording-60min.wav
song=$work/recording-4min.wav
make_recording "$hour" 60
make_recording "$song" 4
ls -l "$hour" "$song"
for name in hour song; do
    for p in base new; do
        mkdir -p "$work/threads-$name-$p"
        recording=$([ $name = hour ] && echo "$hour" || echo "$song")
        ln -sf "$recording" "$work/threads-$name-$p/audio.wav"
    done
done
cat "$hour" >/dev/null  # into the page cache

time_line='   %-16s median %7.3f s  (min %.3f, max %.3f)\n'
json=$work/threads-hyperfine.json
run_in() { echo "cd '$1' && $2 </dev/null >/dev/null"; }
ratio() { echo "$1 / $2" | bc -l; }
met() { [ "$(echo "$1" | bc)" = 1 ] && echo met || echo MISSED; }  # CONDITION
# Times the base program and korval on recording NAME, each command after PREFIX.
time_base_and_korval() {  # NAME SETTING PREFIX
    time_commands "$json" base "$(run_in "$work/threads-$1-base" "$3'$base_bin' $2")" \
        korval "$(run_in "$work/threads-$1-new" "$3'$new' $2")"
}
same_output() {
    cmp -s "$work/threads-$1-base/FFTDATA.rtf" "$work/threads-$1-new/FFTDATA.rtf" &&
        echo "   data files identical" || fail "$1 $2: the data files differ"
}

section "one hour, two cores (taskset -c 0,1), $runs runs each"
for s in "${settings[@]}"; do
    echo "-- $s"
    time_base_and_korval hour "$s" "taskset -c 0,1 "
    r=$(ratio "${median[base]}" "${median[korval]}")
    printf '   base / korval = %.2f  (target >= 2.5: %s)\n' "$r" "$(met "$r >= 2.5")"
    same_output hour "$s"
done

section "one hour, all $cores cores, $runs runs each"
for s in "${settings[@]}"; do
    echo "-- $s"
    time_commands "$json" cat "cat '$hour' >/dev/null" \
        korval "$(run_in "$work/threads-hour-new" "'$new' $s")"
    r=$(ratio "${median[korval]}" "${median[cat]}")
    if [ "$cores" -ge 8 ]; then
        verdict=$(met "$r <= 4")
    else
        verdict="applies with 8 or more cores"
    fi
    printf '   korval / cat = %.2f  (target <= 4: %s)\n' "$r" "$verdict"
done

section "four-minute song, all $cores cores, $runs runs each"
for s in "${settings[@]}"; do
    echo "-- $s"
    time_base_and_korval song "$s" ""
    r=$(ratio "${median[korval]}" "${median[base]}")
    printf '   korval / base = %.2f  (target <= 1: %s)\n' "$r" "$(met "$r <= 1")"
    same_output song "$s"
done

section "writes to FFTDATA.rtf (strace, one hour)"
for s in "${settings[@]}"; do
    for p in base new; do
        bin=$([ $p = base ] && echo "$base_bin" || echo "$new")
        (cd "$work/threads-hour-$p" && strace -f -o strace.log \
            -e trace=openat,open,creat,write,writev,pwrite64,close "$bin" $s </dev/null >/dev/null)
        log=$work/threads-hour-$p/strace.log
        read -r data_writes _ < <("$py" "$here/count_writes.py" "$log")
        bytes=$(stat -c %s "$work/threads-hour-$p/FFTDATA.rtf")
        records=$(($(wc -l <"$work/threads-hour-$p/FFTDATA.rtf") - 2))
        printf '   %-9s %-6s records %6s, writes to the data file %6s (%s bytes each)\n' \
            "$s" "$p" "$records" "$data_writes" "$((bytes / data_writes))"
        rm -f "$log"
        if [ $p = new ]; then
            # Batches of about 64 KiB, plus the first line and the header line.
            limit=$((bytes / 60000 + 3))
            [ "$data_writes" -le "$limit" ] || fail "$s: $data_writes writes, more than $limit"
        fi
    done
done

# Peak RSS of korval in DIR with the given prefix (environment, taskset); checks 16 MiB.
memory_run() {  # NAME DIR PREFIX ARGS
    local name=$1 dir=$2 prefix=$3 args=$4 rss secs
    (cd "$dir" && env $prefix /usr/bin/time -v -o time.txt "$new" $args </dev/null >/dev/null) ||
        true
    rss=$(peak_rss "$dir/time.txt")
    secs=$(wall_time "$dir/time.txt")
    printf '   %-40s peak RSS %6.2f MiB  (%s)\n' "$name" "$(echo "$rss / 1024" | bc -l)" "$secs"
    [ "$rss" -le $((16 * 1024)) ] || fail "$name: peak RSS above 16 MiB"
}

section "peak memory (/usr/bin/time -v)"
d=$work/threads-hour-new
for s in "${settings[@]}"; do
    memory_run "hour, $s, 1 thread" "$d" "KORVAL_THREADS=1" "$s"
    memory_run "hour, $s, 2 cores" "$d" "taskset -c 0,1" "$s"
    memory_run "hour, $s, all cores" "$d" "" "$s"
    memory_run "hour, $s, KORVAL_THREADS=1000 (the most)" "$d" "KORVAL_THREADS=1000" "$s"
done
memory_run "hour, --levels=music 2 3 1 9, all cores" "$d" "" "--levels=music 2 3 1 9"
if [ "$big" = 1 ]; then
    mkdir -p "$work/threads-big"
    "$py" "$here/make_sparse_wave.py" "$work/threads-big/audio.wav" $((5 << 30)) --rf64 >/dev/null
    memory_run "5 GiB RF64 (sparse), 2 3 1 9, all cores" "$work/threads-big" "" "2 3 1 9"
    rm -rf "$work/threads-big"
fi

section "result"
echo "load average at the end: $(load)"
[ "$status" = 0 ] && echo "all checks passed" || echo "some checks FAILED"
exit "$status"
