#!/usr/bin/python3
"""Draws FFTDATA.rtf as a picture: bands by frames, levels as colour.

Usage: preview.py FFTDATA.rtf out.png [--ntsc | --fps=RATE]

Record f covers video frame f, the time from (f - 1) / fps to f / fps; the
timing is PAL (25 fps) unless --ntsc (29.97 fps) or the run's --fps rate is
given, since the file does not record it.  Needs matplotlib (Debian:
python3-matplotlib).
"""

import argparse
import os
import sys
import warnings

# The data file reader of the Blender add-on: beside the checkout's tools/ folder, or inside
# the add-on zip installed next to this script.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "blender", "korval_fftdata"))
sys.path.insert(1, os.path.join(HERE, "korval_fftdata.zip", "korval_fftdata"))

import datafile  # noqa: E402

PAL_FPS = 25.0
NTSC_FPS = 30000.0 / 1001.0


def frame_rate(text):
    """Frames per second from the forms korval's --fps takes: a decimal (24, 29.97) or a
    ratio (30000/1001), from 1 to 1000. Raises ValueError for anything else."""
    parts = text.split("/")
    if len(parts) > 2 or not all(p and all(c.isdigit() or c == "." for c in p) for p in parts):
        raise ValueError("not a frame rate: %r" % text)
    numerator = float(parts[0])
    denominator = float(parts[1]) if len(parts) == 2 else 1.0
    if denominator == 0.0:
        raise ValueError("not a frame rate: %r" % text)
    rate = numerator / denominator
    if not 1.0 <= rate <= 1000.0:
        raise ValueError("frame rate %s outside 1 to 1000 fps" % text)
    return rate


def draw(data, out_path, fps, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    records = len(data.rows)
    bands = data.band_count
    grid = [[row[band] for row in data.rows] for band in range(bands)]
    low = min(min(row) for row in data.rows)
    high = max(max(row) for row in data.rows)
    if high == low:
        high = low + 1

    figure, axes = plt.subplots(figsize=(12, 5), dpi=100, constrained_layout=True)
    image = axes.imshow(grid, origin="lower", aspect="auto", interpolation="nearest",
                        cmap="magma", vmin=low, vmax=high,
                        extent=(0.0, records / fps, 0.5, bands + 0.5))
    axes.set_xlabel("time (s)")
    axes.set_ylabel("band (1 = lowest frequencies)")
    step = max(1, bands // 8)
    axes.set_yticks([1] + list(range(step, bands + 1, step)) if step > 1 else range(1, bands + 1))
    frames_axis = axes.secondary_xaxis("top", functions=(lambda s: s * fps, lambda f: f / fps))
    frames_axis.set_xlabel("video frame")
    bar = figure.colorbar(image, ax=axes, pad=0.01)
    bar.set_label("band value")
    axes.set_title(title)
    figure.savefig(out_path)
    plt.close(figure)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Draw a KORVAL data file as a bands-by-frames picture.")
    parser.add_argument("data", help="the data file (FFTDATA.rtf)")
    parser.add_argument("picture", help="the PNG file to write")
    timing = parser.add_mutually_exclusive_group()
    timing.add_argument("--ntsc", action="store_true",
                        help="the run used NTSC timing (29.97 fps); default PAL (25 fps)")
    timing.add_argument("--fps", metavar="RATE",
                        help="the run's --fps rate (24, 23.976, 30000/1001, ...)")
    args = parser.parse_args(argv)
    try:
        fps = frame_rate(args.fps) if args.fps else NTSC_FPS if args.ntsc else PAL_FPS
    except ValueError as error:
        print("preview: %s" % error, file=sys.stderr)
        return 1

    name = os.path.basename(args.data)
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", datafile.IncompleteLastLine)
            data = datafile.read(args.data)
        for warning in caught:
            print("preview: warning: %s, %s" % (args.data, warning.message), file=sys.stderr)
    except OSError as error:
        print("preview: cannot read %s: %s" % (args.data, error.strerror or error), file=sys.stderr)
        return 1
    except datafile.FftDataError as error:
        print("preview: %s, %s" % (args.data, error), file=sys.stderr)
        return 1
    if not data.rows:
        print("preview: %s holds no records" % args.data, file=sys.stderr)
        return 1
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("preview: needs matplotlib (Debian: apt-get install python3-matplotlib)",
              file=sys.stderr)
        return 1

    timing = ("%s fps" % args.fps if args.fps else
              "NTSC 29.97 fps" if args.ntsc else "PAL 25 fps")
    low = min(min(row) for row in data.rows)
    high = max(max(row) for row in data.rows)
    title = "%s: %d frames at %s, %d bands, values %g to %g" % (
        name, len(data.rows), timing, data.band_count, low, high)
    try:
        draw(data, args.picture, fps, title)
    except OSError as error:
        print("preview: cannot write %s: %s" % (args.picture, error.strerror or error),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
