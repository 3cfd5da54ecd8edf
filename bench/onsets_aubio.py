#!/usr/bin/env python3
"""The program's onsets on real music against python3-aubio's (a reference only).

    bench/onsets_aubio.py KORVAL [SONG ...] [--seconds S] [--fps RATE ...] [--method M ...]

SONG: any file sox or ffmpeg decodes (default: the soundtrack of Debian's hyperrogue-music,
/usr/share/hyperrogue/music/*.ogg). Each song is decoded to a mono 16-bit WAVE at 44.1 kHz
(its first S seconds when --seconds is given), run through `KORVAL --levels=music --fps=RATE
--onsets=FILE 1 2 0 0`, and through aubio's onset detector (hop 256, window 1024, as the
program's 5.8 ms hop). An onset of one agrees with an onset of the other when their frames at
RATE are at most two apart (each matched once, in time order). Printed per song, method and
rate: the onsets of both, precision (the program's onsets that aubio has too), recall (aubio's
onsets the program has too) and F; then the means.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

SONGS = "/usr/share/hyperrogue/music/*.ogg"


def decode(song, wav, seconds):
    trim = ["trim", "0", str(seconds)] if seconds else []
    if shutil.which("sox"):
        cmd = ["sox", song, "-r", "44100", "-c", "1", "-b", "16", wav] + trim
    else:
        cmd = ["ffmpeg", "-loglevel", "error", "-y", "-i", song, "-ac", "1", "-ar", "44100"]
        cmd += (["-t", str(seconds)] if seconds else []) + [wav]
    subprocess.run(cmd, check=True)


def korval_onsets(korval, wav, fps, folder):
    out = os.path.join(folder, "onsets.txt")
    subprocess.run([korval, "--levels=music", "--fps=" + fps, "--input=" + wav,
                    "--output=" + os.path.join(folder, "FFTDATA.rtf"), "--onsets=" + out,
                    "1", "2", "0", "0"], check=True, stdout=subprocess.DEVNULL)
    frames, tempo = [], None
    with open(out) as f:
        for line in f:
            if line.startswith("# tempo "):
                tempo = float(line.split()[2])
            elif not line.startswith("#"):
                frames.append(int(line.split()[0]))
    return frames, tempo


def aubio_onsets(wav, method):
    import aubio
    hop, win = 256, 1024
    source = aubio.source(wav, 0, hop)
    detector = aubio.onset(method, win, hop, source.samplerate)
    times = []
    while True:
        samples, read = source()
        if detector(samples):
            times.append(detector.get_last_s())
        if read < hop:
            break
    return times, source.samplerate


def frame_of(seconds, rate):
    return int(Fraction(seconds) * rate) + 1


def agree(ours, theirs, tolerance=2):
    """One-to-one matches in time order within `tolerance` frames."""
    found, j = 0, 0
    for t in theirs:
        while j < len(ours) and ours[j] + tolerance < t:
            j += 1
        if j < len(ours) and ours[j] <= t + tolerance:
            found += 1
            j += 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("songs", nargs="*")
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--fps", nargs="+", default=["24", "25", "30000/1001", "60"])
    parser.add_argument("--method", nargs="+", default=["hfc", "complex", "specflux"])
    args = parser.parse_args()
    songs = args.songs or sorted(glob.glob(SONGS))
    if not songs:
        sys.exit("no songs: install hyperrogue-music or name some")
    means = {}
    with tempfile.TemporaryDirectory() as folder:
        for song in songs:
            wav = os.path.join(folder, "song.wav")
            decode(song, wav, args.seconds)
            refs = {m: aubio_onsets(wav, m)[0] for m in args.method}
            for fps in args.fps:
                rate = Fraction(fps)
                ours, tempo = korval_onsets(os.path.abspath(args.korval), wav, fps, folder)
                for method, times in refs.items():
                    theirs = [frame_of(t, rate) for t in times]
                    hits = agree(ours, theirs)
                    p = hits / len(ours) if ours else 0.0
                    r = hits / len(theirs) if theirs else 0.0
                    f = 2 * p * r / (p + r) if p + r else 0.0
                    means.setdefault((method, fps), []).append((p, r, f))
                    print("%-28s %-10s %-7s ours %5d aubio %5d  P %.3f R %.3f F %.3f  tempo %s"
                          % (os.path.basename(song)[:28], fps, method, len(ours), len(theirs),
                             p, r, f, tempo))
    print()
    for (method, fps), rows in sorted(means.items()):
        n = len(rows)
        print("mean %-10s %-7s P %.3f R %.3f F %.3f over %d songs"
              % (fps, method, sum(x[0] for x in rows) / n, sum(x[1] for x in rows) / n,
                 sum(x[2] for x in rows) / n, n))


if __name__ == "__main__":
    main()
