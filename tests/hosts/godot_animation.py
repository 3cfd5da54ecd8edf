#!/usr/bin/env python3
"""The Godot script of docs/hosts.md, run headless by Debian's godot3-server on the program's
own JSON at 24, 25, 29.97, 30, 50, 59.94 and 60 fps: a value track per band, a key per record
at the frame's start holding its level, and what an AnimationPlayer seeked to each frame's
time shows.

    godot_animation.py KORVAL

Exits 77 (skipped) when godot3-server is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import recipes

RATES = ["24", "25", "30000/1001", "30", "50", "60000/1001", "60"]
SECONDS = 120


def main():
    godot = shutil.which("godot3-server")
    if not godot:
        print("skipped: godot3-server is not installed (Debian: apt-get install godot3-server)")
        return recipes.SKIP
    korval = os.path.abspath(sys.argv[1])
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        song = os.path.join(scratch, "song.wav")
        recipes.write_song(song, SECONDS)
        project = os.path.join(scratch, "project")
        os.mkdir(project)
        with open(os.path.join(project, "project.godot"), "w") as f:
            f.write("config_version=4\n\n[application]\n\nconfig/name=\"korval test\"\n")
        with open(os.path.join(project, "korval_animation.gd"), "w") as f:
            f.write(recipes.recipe("godot"))
        shutil.copy(os.path.join(os.path.dirname(__file__), "godot_check.gd"), project)
        for fps in RATES:
            recipes.run_korval(korval, song, os.path.join(project, "song.json"), fps, "json",
                               bands=16)
            command = [godot, "--path", project, "-s", "res://godot_check.gd"]
            print("$ korval --format=json --bands=16 --fps=%s ... && %s" % (fps, " ".join(
                os.path.basename(part) if part == godot else part for part in command)))
            result = subprocess.run(command, capture_output=True, text=True, timeout=240,
                                    env=dict(os.environ, HOME=scratch))
            lines = [line for line in result.stdout.splitlines()
                     if line.startswith(("keys:", "frames", "FAIL", "godot:"))]
            print("\n".join(lines))
            # A script error in Godot 3 does not end the run: every check must have reported.
            reported = [line.split(":")[0] for line in lines]
            if (result.returncode != 0 or "godot: 0 failures" not in lines
                    or reported.count("keys") != 1 or len([r for r in reported if r.startswith("frames at")]) != 2):
                print("godot3-server ended with status %d\n%s%s" % (
                    result.returncode, result.stdout, result.stderr))
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
