#!/bin/bash
# libsndfile against FFmpeg's libraries on the songs of bench/songs.sh (run it first), an
# M4A (AAC) of the same ten minutes and the ten seconds of Opus that libsndfile 1.2.0 reads
# with a packet lost (hyperrogue-music's hr3-crossroads.ogg through ffmpeg's libopus): decode
# time, frames, first sample (lag) and the largest difference against `ffmpeg -i SONG -f f32le`.
#
#   bench/decoders.sh [--work DIR]
#
# Needs Debian's g++ pkg-config ffmpeg libsndfile1-dev libavformat-dev libavcodec-dev
# libswresample-dev libavutil-dev hyperrogue-music.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$here/work
[ "${1:-}" = --work ] && work=$2
peers=$work/decoder_peers
g++ -O2 -std=c++17 "$here/decoder_peers.cpp" -o "$peers" \
    $(pkg-config --cflags --libs sndfile libavformat libavcodec libswresample libavutil)

quiet() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
[ -s "$work/song-10min.m4a" ] || quiet -i "$work/song-10min.flac" -c:a aac -b:a 192k \
    "$work/song-10min.m4a"
[ -s "$work/crossroads.opus" ] || quiet -i /usr/share/hyperrogue/music/hr3-crossroads.ogg \
    -t 10 -c:a libopus "$work/crossroads.opus"
for song in "$work"/song-10min.{flac,mp3,ogg,opus,m4a} "$work/crossroads.opus"; do
    echo "== $(basename "$song")"
    quiet -i "$song" -f f32le - > "$work/reference.f32"
    "$peers" "$song" "$work/reference.f32" 2>/dev/null
done
