#!/usr/bin/env python3
"""korval-preview on the program's own text, CSV and JSON of one song: the same records from
each, the rate of the CSV and the JSON as the run's, the bands' edges of the CSV as the
JSON's rounded; with ffmpeg, a video of as many frames as records, at that rate.

    preview_own_output.py KORVAL

Exits 77 (skipped) without matplotlib.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

import recipes

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
sys.path.insert(1, os.path.join(TOOLS, "..", "blender", "korval_fftdata"))

from korval_preview.levels_file import read_levels  # noqa: E402


def main():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("skipped: matplotlib is not installed (Debian: apt-get install python3-matplotlib)")
        return recipes.SKIP
    korval = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        song = os.path.join(scratch, "song.wav")
        recipes.write_song(song, 4, 22050)
        for fps in ("24", "30000/1001"):
            paths = {form: os.path.join(scratch, "song." + form) for form in ("text", "csv", "json")}
            read = {}
            for form, path in paths.items():
                recipes.run_korval(korval, song, path, fps, form, bands=16)
                read[form] = read_levels(path)
                picture = path + ".png"
                args = [sys.executable, os.path.join(TOOLS, "preview.py"), path, picture]
                if form == "text":
                    args.append("--fps=" + fps)
                result = subprocess.run(args, capture_output=True, text=True, timeout=120)
                if result.returncode != 0 or not os.path.getsize(picture):
                    problems.append("%s at %s: %s" % (form, fps, result.stderr.strip()))
            with open(paths["json"]) as f:
                run = json.load(f)
            rate = Fraction(run["frame_rate"]["num"], run["frame_rate"]["den"])
            if not read["text"].rows == read["csv"].rows == read["json"].rows == run["records"]:
                problems.append("the forms' records differ at %s fps" % fps)
            if not read["csv"].rate == read["json"].rate == rate == Fraction(fps):
                problems.append("rates at %s: CSV %s, JSON %s" % (fps, read["csv"].rate,
                                                                 read["json"].rate))
            if read["csv"].edges != [float(round(e)) for e in run["band_edges_hz"]]:
                problems.append("the CSV's edges %s are not the JSON's" % read["csv"].edges)
            if shutil.which("ffprobe") and shutil.which("ffmpeg"):
                video = os.path.join(scratch, "song.mp4")
                result = subprocess.run([sys.executable, os.path.join(TOOLS, "preview.py"),
                                         paths["json"], "--video=" + video, "--song=" + song],
                                        capture_output=True, text=True, timeout=240)
                probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                        "v:0", "-show_entries", "stream=nb_read_frames,r_frame_rate",
                                        "-of", "csv=p=0", video], capture_output=True, text=True,
                                       timeout=120).stdout.strip()
                wanted = "%d/%d,%d" % (rate.numerator, rate.denominator, len(run["records"]))
                if result.returncode != 0 or probe != wanted:
                    problems.append("video at %s: %s (%s) against %s" % (
                        fps, probe, result.stderr.strip(), wanted))
            print("%s fps: %d records of %d bands alike in text, CSV and JSON; rate %s" % (
                fps, len(run["records"]), run["bands"], rate))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
