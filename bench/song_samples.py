#!/usr/bin/env python3
"""The program's samples of real music in every format it reads through FFmpeg's libraries,
against ffmpeg's own decoding (`ffmpeg -i SONG -f f32le -`, each frame's channels on the
16-bit scale, then their mean): frames, and the samples that differ.

    bench/song_samples.py BUILD_DIR [SONG.ogg]

Encodes the song (default: hyperrogue-music's hr3-jungle.ogg) with ffmpeg as FLAC, MP3,
Ogg Vorbis, Opus, M4A (AAC), ALAC, WMA and AC3, and reads each, and the song itself, with
song_samples.cpp built against BUILD_DIR's libraries. Needs Debian's g++ ffmpeg."""

import array
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FORMATS = [("a.flac", []), ("a.mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]),
           ("a.ogg", ["-c:a", "libvorbis", "-q:a", "5"]), ("a.opus", ["-c:a", "libopus"]),
           ("a.m4a", ["-c:a", "aac", "-b:a", "192k"]), ("alac.m4a", ["-c:a", "alac"]),
           ("a.wma", ["-c:a", "wmav2"]), ("a.ac3", ["-c:a", "ac3"])]


def ffmpeg_mean(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"],
                         capture_output=True, check=True).stdout
    channels = int(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=channels", "-of", "csv=p=0", path],
        capture_output=True, text=True, check=True).stdout.split()[0])
    values = array.array("f")
    values.frombytes(raw)
    mean = []
    for i in range(0, len(values) - channels + 1, channels):
        total = 0.0
        for c in range(channels):
            total += min(1.0, max(-1.0, float(values[i + c]))) * 32768.0
        mean.append(total / channels)
    return mean


def main():
    build = sys.argv[1]
    song = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/hyperrogue/music/hr3-jungle.ogg"
    with tempfile.TemporaryDirectory(prefix="korval-samples-") as work:
        program = os.path.join(work, "song_samples")
        subprocess.run(["g++", "-O2", "-std=c++17", "-I" + os.path.join(ROOT, "src/input"),
                        os.path.join(HERE, "song_samples.cpp"),
                        os.path.join(build, "src/input/libkorval_input.a"),
                        os.path.join(build, "src/console/libkorval_console.a"), "-ldl",
                        "-o", program], check=True)
        songs = [song]
        for name, options in FORMATS:
            path = os.path.join(work, name)
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", song] + options
                           + [path], check=True)
            songs.append(path)
        for path in songs:
            mine = array.array("d")
            mine.frombytes(subprocess.run([program, path], capture_output=True).stdout)
            theirs = ffmpeg_mean(path)
            count = min(len(mine), len(theirs))
            differ = sum(1 for i in range(count) if mine[i] != theirs[i])
            print("%-22s frames %d, ffmpeg's %d, samples that differ %d"
                  % (os.path.basename(path), len(mine), len(theirs), differ))


if __name__ == "__main__":
    main()
