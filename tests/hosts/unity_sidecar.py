#!/usr/bin/env python3
"""The JsonUtility sidecar command of docs/hosts.md, run as written by sh on the program's own
JSON: every key kept but "records", which becomes "frames" of objects {"values": record}.

    unity_sidecar.py KORVAL
"""
import json
import os
import subprocess
import sys
import tempfile

import recipes


def main():
    korval = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        song = os.path.join(scratch, "song.wav")
        recipes.write_song(song, 3)
        recipes.run_korval(korval, song, os.path.join(scratch, "song.json"), "24", "json")
        result = subprocess.run(["sh", "-c", recipes.recipe("unity-sidecar")], cwd=scratch,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            print("the command failed (%d): %s" % (result.returncode, result.stderr))
            return 1
        with open(os.path.join(scratch, "song.json")) as f:
            run = json.load(f)
        with open(os.path.join(scratch, "song.unity.json")) as f:
            sidecar = json.load(f)
    records = run.pop("records")
    frames = sidecar.pop("frames", None)
    problems = []
    if frames != [{"values": record} for record in records]:
        problems.append("the frames are not the records as objects")
    if sidecar != run:
        problems.append("the other keys differ: %s against %s" % (sorted(sidecar), sorted(run)))
    if not records:
        problems.append("the program wrote no records")
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print("song.unity.json: %d frames of %d values, the other %d keys as in song.json" % (
            len(frames), len(records[0]), len(run)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
