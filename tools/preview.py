#!/usr/bin/python3
"""korval-preview: a KORVAL data file (text, CSV or JSON) as a picture, or as a video of its
bars with the song, to check the sync in any player.

Usage: korval-preview DATA [PICTURE.png] [--video=OUT.mp4 [--song=SONG]] [--fps=RATE | --ntsc]

Record f covers video frame f, the time from (f - 1) / fps to f / fps. The JSON form gives
its rate and the CSV form's times give theirs; the text form says none, so it needs the
run's: --fps=25 for PAL, --ntsc for NTSC (29.97), --fps=RATE for a run with --fps. Needs
matplotlib (Debian: python3-matplotlib), and for --video the ffmpeg program.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written beside an installed copy

# Beside the checkout's tools/ folder: korval_preview/ and the Blender add-on's data file
# reader; in an installation, both in share/korval beside bin/.
HERE = os.path.dirname(os.path.abspath(__file__))
for folder in (HERE, os.path.join(HERE, "..", "share", "korval")):
    sys.path.append(folder)
sys.path.append(os.path.join(HERE, "..", "blender", "korval_fftdata"))
sys.path.append(os.path.join(HERE, "..", "share", "korval", "korval_fftdata.zip", "korval_fftdata"))

from korval_preview import PreviewError  # noqa: E402
from korval_preview.frame_rates import NTSC, parse_rate, rate_text  # noqa: E402
from korval_preview.levels_file import read_levels  # noqa: E402

frame_rate = parse_rate  # the name its tests know


def say(text):
    print("korval-preview: %s" % text, file=sys.stderr)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="korval-preview",
        description="Draw a KORVAL data file (text, CSV or JSON) as a bands-by-frames picture, "
                    "or render its bars as a video with the song.")
    parser.add_argument("data", help="the data file: FFTDATA.rtf, song.csv or song.json")
    parser.add_argument("picture", nargs="?", help="the PNG file to write")
    parser.add_argument("--video", metavar="OUT.mp4",
                        help="write an MP4 video of the bars, one picture per record")
    parser.add_argument("--song", metavar="SONG",
                        help="the song the data file was made from, muxed into the video")
    timing = parser.add_mutually_exclusive_group()
    timing.add_argument("--ntsc", action="store_true",
                        help="the run used NTSC timing (29.97 fps, the third number 1)")
    timing.add_argument("--fps", metavar="RATE",
                        help="the run's rate (25 for PAL; 24, 23.976, 30000/1001, ...): "
                             "needed for the text form, checked against CSV and JSON")
    args = parser.parse_args(argv)
    if not args.picture and not args.video:
        parser.error("give a PICTURE.png, --video=OUT.mp4 or both")
    if args.song and not args.video:
        parser.error("--song goes with --video")
    return args


def frame_rate_of(levels, args, name):
    """The file's own rate, or the one given; a given rate that the file contradicts, or
    none for a file that says none, is an error."""
    given = NTSC if args.ntsc else parse_rate(args.fps) if args.fps else None
    if levels.rate is None:
        if given is None:
            raise PreviewError(
                "%s does not say its frame rate: give the run's, --fps=25 for PAL (the "
                "four numbers' third 0), --ntsc for NTSC (1), or the run's --fps=RATE" % name)
        return given
    if given is not None and given != levels.rate:
        raise PreviewError("%s is at %s fps, not the %s fps given" % (
            name, rate_text(levels.rate), rate_text(given)))
    return levels.rate


def preview(args):
    name = os.path.basename(args.data)
    try:
        levels = read_levels(args.data)
    except OSError as error:
        raise PreviewError("cannot read %s: %s" % (args.data, error.strerror or error)) from None
    except PreviewError as error:
        raise PreviewError("%s, %s" % (args.data, error)) from None
    for note in levels.notes:
        say("warning: %s, %s" % (args.data, note))
    try:
        levels.rate = frame_rate_of(levels, args, name)
    except ValueError as error:
        raise PreviewError(str(error)) from None
    if args.song and not os.path.isfile(args.song):
        raise PreviewError("cannot read the song %s: %s" % (
            args.song, "it is not a file" if os.path.exists(args.song) else "there is no such file"))
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise PreviewError("needs matplotlib (Debian: apt-get install python3-matplotlib)") from None
    low = min(min(row) for row in levels.rows)
    high = max(max(row) for row in levels.rows)
    if args.picture:
        from korval_preview.picture import draw_picture
        title = "%s: %d frames at %s fps, %d bands, values %g to %g" % (
            name, len(levels.rows), rate_text(levels.rate), levels.bands, low, high)
        try:
            draw_picture(levels, args.picture, title)
        except OSError as error:
            raise PreviewError("cannot write %s: %s" % (
                args.picture, error.strerror or error)) from None
    if args.video:
        from korval_preview.video import write_video
        if not args.song:
            say("no --song: the video is silent")
        try:
            write_video(levels, name, args.video, args.song)
        except OSError as error:
            raise PreviewError("cannot write %s: %s" % (
                args.video, error.strerror or error)) from None


def main(argv):
    args = parse_arguments(argv)
    try:
        preview(args)
    except PreviewError as error:
        say(str(error))
        return 1
    except KeyboardInterrupt:
        say("interrupted; nothing written for the unfinished file")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
