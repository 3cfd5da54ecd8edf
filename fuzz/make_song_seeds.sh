#!/usr/bin/env bash
# Writes short songs in the formats FFmpeg's libraries read, made by ffmpeg from a synthesised
# signal, as seeds for song_reader_fuzz; writes nothing where ffmpeg is missing.
#
#   make_song_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
command -v ffmpeg >/dev/null || exit 0
tone="sine=frequency=440:sample_rate=22050:duration=0.4"
make() {
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$tone" -ac "$1" "${@:3}" "$dir/$2"
}
make 1 mono.flac
make 2 stereo.flac -sample_fmt s32
make 2 song.ogg -c:a libvorbis
make 1 song.opus -c:a libopus -b:a 24k
make 2 song.mp3 -c:a libmp3lame -b:a 32k
make 1 untagged.mp3 -c:a libmp3lame -b:a 32k -write_xing 0
make 2 song.aiff
make 1 song.au
make 1 song.caf
make 2 song.w64
make 2 song.m4a -c:a aac -b:a 32k
make 1 alac.m4a -c:a alac
make 2 song.wma -c:a wmav2 -b:a 32k
make 2 song.ac3 -c:a ac3 -b:a 64k
make 2 song.mka -c:a libvorbis
