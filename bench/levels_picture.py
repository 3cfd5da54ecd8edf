#!/usr/bin/python3
"""The picture of classic against music levels in docs/data-file.md.

    bench/levels_picture.py KORVAL OUT.png [--seconds 16] [--before OLD_KORVAL]

Makes the music-like recording of bench/make_recording.py, runs KORVAL on it with classic
amplitude levels and with music levels (16 bands, PAL), draws each data file as
tools/preview.py does and puts the two pictures side by side. With --before, the left picture
is OLD_KORVAL's music levels instead (a program of an earlier version, to show a change of the
music levels). Needs numpy and matplotlib.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

import preview  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("picture")
    parser.add_argument("--seconds", type=int, default=16)
    parser.add_argument("--before", help="an earlier program whose music levels go on the left")
    a = parser.parse_args()
    korval = os.path.abspath(a.korval)
    runs = [(korval, "classic", [], "classic levels, amplitude scale"),
            (korval, "music", ["--levels=music"], "music levels")]
    if a.before:
        runs[0] = (os.path.abspath(a.before), "before", ["--levels=music"],
                   "music levels of the earlier program")
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(HERE, "make_recording.py"),
                        os.path.join(folder, "song.wav"), "--seconds", str(a.seconds)],
                       check=True, stdout=subprocess.DEVNULL)
        halves = []
        for program, name, options, kind in runs:
            args = options + ["--input=song.wav", "--output=%s.rtf" % name, "1", "1", "0", "0"]
            subprocess.run([program] + args, cwd=folder, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL)
            data = preview.datafile.read(os.path.join(folder, name + ".rtf"))
            low = min(min(row) for row in data.rows)
            high = max(max(row) for row in data.rows)
            shown = " ".join(a for a in args if not a.startswith("--output"))
            title = "korval %s   (%s)\n%s.rtf: %d frames at PAL 25 fps, %d bands, values %g to %g" % (
                shown, kind, name, len(data.rows), data.band_count, low, high)
            path = os.path.join(folder, name + ".png")
            preview.draw(data, path, preview.PAL_FPS, title)
            halves.append(plt.imread(path))
        plt.imsave(a.picture, np.concatenate(halves, axis=1))


if __name__ == "__main__":
    main()
