#!/usr/bin/env python3
"""The After Effects expressions of docs/hosts.md, run by node at every frame of a five-minute
song at 24, 25, 29.97, 30, 50, 59.94 and 60 fps, with the time of each frame computed the ways
a host does: the documented ones take every frame's own record, from the JSON and from the
CSV, and in compositions at another rate the record whose frame holds the time; the naive
lookup records[Math.floor(time * fps)] shows its misses. Prints the tables.

    ae_lookup.py KORVAL

Exits 77 (skipped) when node is not installed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import recipes

RATES = [("24", "24"), ("25", "25"), ("29.97", "30000/1001"), ("30", "30"), ("50", "50"),
         ("59.94", "60000/1001"), ("60", "60")]
# Compositions at another rate than the file's: (file, composition, num, den).
ACROSS = [("24", "60", 60, 1), ("25", "29.97", 30000, 1001), ("59.94", "24", 24, 1),
          ("30", "25", 25, 1)]
SECONDS = 300
NAIVE = """var run = footage("song.json").sourceData;
var fps = run.frame_rate.num / run.frame_rate.den;
run.records[Math.floor(time * fps)][0];
"""


def main():
    node = shutil.which("node") or shutil.which("nodejs")
    if not node:
        print("skipped: node is not installed (Debian: apt-get install nodejs)")
        return recipes.SKIP
    korval = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        song = os.path.join(scratch, "song.wav")
        recipes.write_song(song, SECONDS)
        rates = []
        for label, fps in RATES:
            paths = {form: os.path.join(scratch, "song-%s.%s" % (label, form))
                     for form in ("json", "csv")}
            for form, path in paths.items():
                recipes.run_korval(korval, song, path, fps, form)
            compositions = [{"label": comp, "num": cnum, "den": cden}
                            for data, comp, cnum, cden in ACROSS if data == label]
            rates.append({"label": label, "json": paths["json"], "csv": paths["csv"],
                          "compositions": compositions})
        job = {"expressions": {"naive": NAIVE, "json": recipes.recipe("ae-json"),
                               "csv": recipes.recipe("ae-csv")},
               "rates": rates}
        job_path = os.path.join(scratch, "job.json")
        with open(job_path, "w") as f:
            json.dump(job, f)
        result = subprocess.run([node, os.path.join(os.path.dirname(__file__), "ae_lookup.js"),
                                 job_path], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        print("node failed:\n" + result.stderr)
        return 1
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    across = [line for line in lines if "composition" in line]
    lines = [line for line in lines if "composition" not in line]
    failures = []
    print("| rate | frames | time of frame n | naive | JSON | CSV | CSV, header as row 0 |")
    print("|---|---|---|---|---|---|---|")
    for line in lines:
        wrong = line["wrong"]
        print("| %s | %d | %s | %d | %d | %d | %d |" % (
            line["rate"], line["frames"], line["time"], wrong["naive"], wrong["json"],
            wrong["csv"], wrong["csv (header as row 0)"]))
        for key, count in wrong.items():
            if not key.startswith("naive") and count:
                failures.append("%s fps, time %s: %s wrong on %d frames" % (
                    line["rate"], line["time"], key, count))
    print()
    print("| file's rate | composition's rate | frames | time of frame n | JSON | CSV |")
    print("|---|---|---|---|---|---|")
    for line in across:
        print("| %s | %s | %d | %s | %d | %d |" % (
            line["rate"], line["composition"], line["frames"], line["time"],
            line["wrong"]["json"], line["wrong"]["csv"]))
        for key, count in line["wrong"].items():
            if count:
                failures.append("%s fps in a %s fps composition, time %s: %s wrong on %d frames"
                                % (line["rate"], line["composition"], line["time"], key, count))
    if len(across) != 4 * len(ACROSS):
        failures.append("node gave %d lines for %d compositions" % (len(across), 4 * len(ACROSS)))
    naive_misses = sum(line["wrong"]["naive"] for line in lines)
    if len(lines) != 4 * len(RATES):
        failures.append("node gave %d lines for %d cases" % (len(lines), 4 * len(RATES)))
    if naive_misses == 0:
        failures.append("the naive lookup missed no frame: the test no longer shows the fault")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
