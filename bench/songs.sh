#!/bin/bash
# Compressed songs: korval's run against the decoding alone.
#
#   bench/songs.sh [--runs N] [--work DIR] [--minutes M] [--big]
#
#   --runs N     timed runs per command (default 3; medians)
#   --work DIR   cache and build directory (default bench/work)
#   --minutes M  the song's length (default 10)
#   --big        the peak memory on 60 and 180 minutes of FLAC as well
#   --base C     the program to compare with on 1 and 15 threads (default f1598b3, which read
#                songs through libsndfile)
#
# Songs: Debian's game music (hyperrogue-music, Ogg Vorbis), concatenated and looped by ffmpeg
# to M minutes, encoded as FLAC, MP3 (LAME 192k), Ogg Vorbis (q5), Opus (128k) and M4A (AAC
# 192k). For each:
# `ffmpeg -i SONG -f s16le -ac 1 - > /dev/null`, then korval "2 3 1 9" with music levels on
# 1, 2, 4, 8 and 15 threads: wall and CPU time, peak memory, and the decodings (counted by
# the LD_PRELOAD probe count_decodings.c: FFmpeg's decoder openings).
# Needs Debian's cmake g++ ffmpeg time hyperrogue-music.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
work=$here/work
runs=3
minutes=10
big=0
base_commit=f1598b3
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --minutes) minutes=$2; shift 2 ;;
        --big) big=1; shift ;;
        --base) base_commit=$2; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
mkdir -p "$work"
music=/usr/share/hyperrogue/music
[ -d "$music" ] || { echo "install Debian's hyperrogue-music" >&2; exit 2; }

section "builds"
build_korval "$work/build-songs"
korval=$work/build-songs/src/korval
probe=$work/count_decodings.so
cc -shared -fPIC -O2 -o "$probe" "$here/count_decodings.c" -ldl
build_base "$base_commit"
base_bin=$work/korval-$base_commit
echo "korval: $korval ($(git -C "$root" rev-parse --short HEAD)), base: $base_bin"

# The M-minute song in FORMAT (flac mp3 ogg opus m4a), made once.
make_song() {  # MINUTES FORMAT
    local list=$work/music.txt base=$work/song-$1min.flac out=$work/song-$1min.$2
    [ -s "$out" ] && { echo "$out"; return; }
    if [ ! -s "$base" ] && [ "$1" -gt 10 ]; then  # the ten minutes, looped
        make_song 10 flac >/dev/null
        ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$work/song-10min.flac" \
            -t "$(( $1 * 60 ))" -c:a flac "$base.part.flac" && mv "$base.part.flac" "$base"
    elif [ ! -s "$base" ]; then
        for f in "$music"/*.ogg; do  # the package holds one that no decoder reads
            ffprobe -v error "$f" 2>/dev/null && echo "file '$f'"
        done > "$list"
        ffmpeg -hide_banner -loglevel fatal -y -f concat -safe 0 -i "$list" \
            -t "$(( $1 * 60 ))" -ar 44100 -ac 2 "$base.part.flac" && mv "$base.part.flac" "$base"
    fi
    case $2 in
        flac) ;;
        mp3) ffmpeg -hide_banner -loglevel error -y -i "$base" -c:a libmp3lame -b:a 192k "$out" ;;
        ogg) ffmpeg -hide_banner -loglevel error -y -i "$base" -c:a libvorbis -q:a 5 "$out" ;;
        opus) ffmpeg -hide_banner -loglevel error -y -i "$base" -c:a libopus -b:a 128k "$out" ;;
        m4a) ffmpeg -hide_banner -loglevel error -y -i "$base" -c:a aac -b:a 192k "$out" ;;
    esac
    echo "$out"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { awk -F: '{s=0; for (i=1;i<=NF;i++) s=s*60+$i; print s}'; }

# One timed command, RUNS times: "wall cpu peak-MiB decodings" (medians).
measure() {  # THREADS COMMAND...
    local threads=$1 i report=$work/time.txt walls=() cpus=() rss=0 count=-
    shift
    for ((i = 0; i < runs; i++)); do
        KORVAL_THREADS=$threads LD_PRELOAD=$probe /usr/bin/time -v "$@" \
            >/dev/null 2>"$report" </dev/null
        walls+=("$(wall_time "$report" | seconds)")
        cpus+=("$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$report")")
        rss=$(peak_rss "$report")
        count=$(awk '/^decodings:/ {print $2}' "$report" | tail -1)
    done
    printf '%s %s %s %s\n' "$(printf '%s\n' "${walls[@]}" | median)" \
        "$(printf '%s\n' "${cpus[@]}" | median)" "$(( rss / 1024 ))" "${count:-0}"
}

section "$minutes minutes: seconds (wall, CPU), peak MiB, decodings"
printf '%-5s %-26s %s\n' format command "wall cpu MiB decodings"
for format in flac mp3 ogg opus m4a; do
    song=$(make_song "$minutes" "$format")
    printf '%-5s %-26s %s\n' "$format" "ffmpeg -f s16le -ac 1" \
        "$(measure 1 ffmpeg -nostdin -loglevel error -i "$song" -f s16le -ac 1 -)"
    for threads in 1 15; do
        printf '%-5s %-26s %s\n' "$format" "base music, $threads threads" \
            "$(measure "$threads" "$base_bin" --levels=music --input="$song" \
                --output="$work/songs.rtf" 2 3 1 9)"
    done
    for threads in 1 2 4 8 15; do
        printf '%-5s %-26s %s\n' "$format" "korval music, $threads threads" \
            "$(measure "$threads" "$korval" --levels=music --input="$song" \
                --output="$work/songs.rtf" 2 3 1 9)"
    done
done

if [ "$big" = 1 ]; then
    section "peak memory, FLAC, all cores"
    for m in 10 60 180; do
        song=$(make_song "$m" flac)
        printf '%-4s min: %s\n' "$m" "$(runs=1 measure 15 "$korval" --levels=music \
            --input="$song" --output="$work/songs.rtf" 2 3 1 9)"
    done
fi
exit "$status"
