#!/usr/bin/env python3
"""The program's onsets on real songs agree with python3-aubio's (hfc, a reference only)
within two frames: at 25 and 60 fps, the first 30 seconds of three songs of Debian's
hyperrogue-music, F at least 0.85 on each and 0.9 on average.

    aubio_agreement.py KORVAL

Exits 77 (skipped) when aubio, sox/ffmpeg or the songs are missing.
"""
import glob
import os
import shutil
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))

SKIP = 77
SONGS = ["hr3-caves.ogg", "hr3-jungle.ogg", "hr-savino-caribbean.ogg"]


def main():
    korval = os.path.abspath(sys.argv[1])
    try:
        import aubio  # noqa: F401
    except ImportError:
        print("skipped: python3-aubio is not installed")
        return SKIP
    if not (shutil.which("sox") or shutil.which("ffmpeg")):
        print("skipped: neither sox nor ffmpeg is installed")
        return SKIP
    folder = "/usr/share/hyperrogue/music"
    songs = [os.path.join(folder, s) for s in SONGS if os.path.exists(os.path.join(folder, s))]
    if not songs:
        print("skipped: hyperrogue-music is not installed")
        return SKIP
    import onsets_aubio as bench

    scores = []
    with tempfile.TemporaryDirectory() as work:
        for song in songs:
            wav = os.path.join(work, "song.wav")
            bench.decode(song, wav, 30)
            times, _ = bench.aubio_onsets(wav, "hfc")
            for fps in ("25", "60"):
                ours, _ = bench.korval_onsets(korval, wav, fps, work)
                theirs = [bench.frame_of(t, Fraction(fps)) for t in times]
                hits = bench.agree(ours, theirs)
                f = 2.0 * hits / (len(ours) + len(theirs))
                print("%s at %s fps: ours %d, aubio %d, agreeing %d, F %.3f"
                      % (os.path.basename(song), fps, len(ours), len(theirs), hits, f))
                scores.append(f)
    mean = sum(scores) / len(scores)
    print("mean F %.3f" % mean)
    ok = min(scores) >= 0.85 and mean >= 0.9
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
