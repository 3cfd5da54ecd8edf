#!/bin/bash
# Speed and memory benchmark of korval against an FFTW program and a numpy program.
#
#   bench/run.sh [--minutes N] [--runs N] [--no-big] [--profile] [--work DIR]
#
#   --minutes N   length of the test recording (default 60)
#   --runs N      timed runs per program and setting (default 3)
#   --no-big      skip the 2 GiB WAVE and 5 GiB RF64 memory runs
#   --profile     also record a perf profile of korval (one run, first setting)
#   --work DIR    cache and build directory (default bench/work)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=$here/work
minutes=60
runs=3
big=1
profile=0
while [ $# -gt 0 ]; do
    case $1 in
        --minutes) minutes=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --no-big) big=0; shift ;;
        --profile) profile=1; shift ;;
        --work) work=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
command -v hyperfine >/dev/null || { echo "bench/run.sh needs hyperfine" >&2; exit 2; }
mkdir -p "$work"

section "build"
build_korval "$work/build-korval"
korval=$work/build-korval/src/korval
g++ -O3 -std=c++17 -Wall -Wextra -ffp-contract=off "$here/fftw_peer.cpp" -o "$work/fftw_peer" -lfftw3 -lm
fftw=$work/fftw_peer
echo "korval:    $korval"
echo "fftw peer: $fftw"
echo "numpy:     $($py -c 'import numpy; print(numpy.__version__)')"

section "recording"
recording=$work/recording-${minutes}min.wav
make_recording "$recording" "$minutes"
ls -l "$recording"

# One folder per program, each with audio.wav linked to the recording.
for p in korval fftw numpy; do
    mkdir -p "$work/run-$p"
    ln -sf "$recording" "$work/run-$p/audio.wav"
done
cmd_korval() { echo "cd '$work/run-korval' && '$korval' $1 </dev/null >/dev/null"; }
cmd_fftw() { echo "cd '$work/run-fftw' && '$fftw' $1 >/dev/null"; }
cmd_numpy() { echo "cd '$work/run-numpy' && '$py' '$here/numpy_peer.py' $1 >/dev/null"; }
# The median wall-clock time of a command over $runs runs, in seconds.
median_time() {
    local json=$work/hyperfine-median.json
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" "$1" >/dev/null
    "$py" -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
}

section "time ($minutes minutes of audio, $runs runs each)"
declare -A mean
for s in "${settings[@]}"; do
    echo "-- arguments $s"
    json=$work/hyperfine-${s// /_}.json
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
        -n korval "$(cmd_korval "$s")" -n fftw "$(cmd_fftw "$s")" \
        -n numpy "$(cmd_numpy "$s")" >/dev/null
    while read -r name m sd; do
        mean[$name,$s]=$m
        printf '   %-7s %8.3f s  (+- %.3f)\n' "$name" "$m" "$sd"
    done < <("$py" -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["mean"], r["stddev"] or 0)' "$json")
    printf '   ratio korval/fftw  = %.3f   (target <= 1)\n' \
        "$(echo "${mean[korval,$s]} / ${mean[fftw,$s]}" | bc -l)"
    printf '   ratio numpy/korval = %.3f   (target >= 5)\n' \
        "$(echo "${mean[numpy,$s]} / ${mean[korval,$s]}" | bc -l)"
    echo "   output of korval against the FFTW program:"
    "$py" "$here/compare_data.py" "$work/run-korval/FFTDATA.rtf" "$work/run-fftw/FFTDATA.rtf" \
        --show 3 | sed 's/^/     /' || true
done

# Runs korval in $1 (holding audio.wav) and checks the frame count and record count against
# the data size $2 in bytes (16-bit mono, 44.1 kHz, PAL for "1 2 0 0").
memory_run() {
    local dir=$1 data=$2 name=$3
    local samples=$((data / 2)) blocks=$(((data + 2047) / 2048))
    local frames=$((samples * 25 / 44100)) records=$((blocks * 1024 * 25 / 44100))
    (cd "$dir" && /usr/bin/time -v -o time.txt "$korval" 1 2 0 0 </dev/null >stdout.txt) || true
    local rss secs shown lines
    rss=$(peak_rss "$dir/time.txt")
    secs=$(wall_time "$dir/time.txt")
    shown=$(sed -n 's/^ Frames = \([0-9]*\) $/\1/p' "$dir/stdout.txt")
    lines=$(($(wc -l <"$dir/FFTDATA.rtf") - 2))
    printf '   %-22s peak RSS %7.2f MiB  time %s\n' "$name" "$(echo "$rss / 1024" | bc -l)" "$secs"
    printf '   %-22s frames %s (expected %s), records %s (expected %s)\n' "" \
        "${shown:-none}" "$frames" "$lines" "$records"
    [ "$rss" -le $((16 * 1024)) ] || fail "$name: peak RSS above 16 MiB"
    [ "${shown:-x}" = "$frames" ] || fail "$name: frame count"
    [ "$lines" = "$records" ] || fail "$name: record count"
    rm -f "$dir/FFTDATA.rtf"
}

section "memory (korval 1 2 0 0, /usr/bin/time -v)"
mkdir -p "$work/mem"
ln -sf "$recording" "$work/mem/audio.wav"
memory_run "$work/mem" $(($(stat -c %s "$recording") - 44)) "$minutes-minute WAVE"
if [ "$big" = 1 ]; then
    data=$("$py" "$here/make_sparse_wave.py" "$work/mem/sparse-2g.wav" $((2 << 30)))
    ln -sf "$work/mem/sparse-2g.wav" "$work/mem/audio.wav"
    memory_run "$work/mem" "$data" "2 GiB WAVE (sparse)"
    data=$("$py" "$here/make_sparse_wave.py" "$work/mem/sparse-5g.wav" $((5 << 30)) --rf64)
    ln -sf "$work/mem/sparse-5g.wav" "$work/mem/audio.wav"
    memory_run "$work/mem" "$data" "5 GiB RF64 (sparse)"
    rm -f "$work/mem/sparse-2g.wav" "$work/mem/sparse-5g.wav"
fi

section "writes per record (strace, 20 s of audio)"
short=$work/recording-20s.wav
[ -s "$short" ] || "$py" "$here/make_recording.py" "$short" --seconds 20
mkdir -p "$work/strace"
ln -sf "$short" "$work/strace/audio.wav"
for s in "${settings[@]}"; do
    (cd "$work/strace" && strace -f -o strace.log \
        -e trace=openat,open,creat,write,writev,pwrite64,close "$korval" $s </dev/null >/dev/null)
    read -r data_writes all_writes < <("$py" "$here/count_writes.py" "$work/strace/strace.log")
    records=$(($(wc -l <"$work/strace/FFTDATA.rtf") - 2))
    printf '   %s: records %s, writes to FFTDATA.rtf %s, all writes %s (limit records + 2 = %s)\n' \
        "$s" "$records" "$data_writes" "$all_writes" $((records + 2))
    [ "$data_writes" -le $((records + 2)) ] || fail "more than one write per record"
done

section "music levels against classic levels ($minutes minutes of audio, $runs runs each)"
# Same band count and timing; target: music at most 1.5 x classic, peak RSS at most 16 MiB.
for s in "${settings[@]}"; do
    classic=$(median_time "$(cmd_korval "$s")")
    music=$(median_time "$(cmd_korval "--levels=music $s")")
    ratio=$(echo "$music / $classic" | bc -l)
    printf '   %-9s classic %7.3f s   music %7.3f s   ratio %.3f (target <= 1.5)\n' \
        "$s" "$classic" "$music" "$ratio"
    [ "$(echo "$ratio <= 1.5" | bc -l)" = 1 ] || echo "   (slower than the target)"
    (cd "$work/run-korval" && /usr/bin/time -v -o time-music.txt "$korval" --levels=music $s \
        </dev/null >/dev/null)
    rss=$(peak_rss "$work/run-korval/time-music.txt")
    frames=$(sed -n '2s/^ \([0-9]*\) $/\1/p' "$work/run-korval/FFTDATA.rtf")
    lines=$(($(wc -l <"$work/run-korval/FFTDATA.rtf") - 2))
    printf '   %-9s music peak RSS %.2f MiB, header %s, records %s\n' "" \
        "$(echo "$rss / 1024" | bc -l)" "$frames" "$lines"
    [ "$rss" -le $((16 * 1024)) ] || fail "music levels: peak RSS above 16 MiB"
    [ "$frames" = "$lines" ] || fail "music levels: records differ from the header's count"
done
if [ "$big" = 1 ]; then
    data=$("$py" "$here/make_sparse_wave.py" "$work/mem/sparse-2g.wav" $((2 << 30)))
    ln -sf "$work/mem/sparse-2g.wav" "$work/mem/audio.wav"
    (cd "$work/mem" && /usr/bin/time -v -o time.txt "$korval" --levels=music --fps=60 1 3 0 0 \
        </dev/null >/dev/null) || true
    rss=$(peak_rss "$work/mem/time.txt")
    printf '   2 GiB WAVE (sparse), --levels=music --fps=60 1 3 0 0: peak RSS %.2f MiB\n' \
        "$(echo "$rss / 1024" | bc -l)"
    [ "$rss" -le $((16 * 1024)) ] || fail "music levels, 2 GiB: peak RSS above 16 MiB"
    rm -f "$work/mem/sparse-2g.wav" "$work/mem/FFTDATA.rtf"
fi

if [ "$profile" = 1 ]; then
    section "profile (perf, korval ${settings[0]})"
    if command -v perf >/dev/null; then
        (cd "$work/run-korval" && perf record -q -o "$work/perf.data" "$korval" ${settings[0]} \
            </dev/null >/dev/null 2>&1)
        perf report -i "$work/perf.data" --stdio --sort symbol 2>/dev/null \
            | grep -E '^ +[0-9]' | sed 's/[ -]*$//' | head -15 || true
    else
        echo "   perf is not installed"
    fi
fi

section "result"
[ "$status" = 0 ] && echo "all checks passed" || echo "some checks FAILED"
exit "$status"
