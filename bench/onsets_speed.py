#!/usr/bin/env python3
"""What --onsets, and --onsets with --beats, add to a music run and to a classic run.

    onsets_speed.py KORVAL RECORDING [--runs N]

Runs `KORVAL SETTINGS`, `KORVAL --onsets=FILE SETTINGS` and `KORVAL --onsets=FILE --beats=FILE
SETTINGS` on RECORDING (a WAVE file), N times each (default 5), interleaved, on one thread
(KORVAL_THREADS=1) and on all cores; prints the medians of the wall-clock times and their
ratios to the run without. Targets from the issue:
at most 1.25 for music levels, 1.60 for classic ones.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

SETTINGS = [("music", ["--levels=music", "--fps=24", "1", "1", "0", "0"]),
            ("music", ["--levels=music", "1", "2", "0", "0"]),
            ("classic", ["--levels=classic", "--fps=24", "1", "1", "0", "0"]),
            ("classic", ["--levels=classic", "1", "2", "0", "0"])]


def timed(cmd, env):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("recording")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        base = [args.korval, "--input=" + os.path.abspath(args.recording),
                "--output=" + os.path.join(work, "FFTDATA.rtf")]
        onsets = ["--onsets=" + os.path.join(work, "o.txt")]
        beats = onsets + ["--beats=" + os.path.join(work, "b.txt")]
        for threads in ("1", "all"):
            env = dict(os.environ)
            env.pop("KORVAL_THREADS", None)
            if threads == "1":
                env["KORVAL_THREADS"] = "1"
            for kind, settings in SETTINGS:
                times = ([], [], [])
                for _ in range(args.runs):
                    for extra, into in zip(([], onsets, beats), times):
                        into.append(timed(base + extra + settings, env))
                a, o, b = (statistics.median(t) for t in times)
                target = 1.25 if kind == "music" else 1.60
                print("%-3s threads  %-36s without %.3f s, onsets %.3f s: %.2f, "
                      "onsets and beats %.3f s: %.2f (target <= %.2f)"
                      % (threads, " ".join(settings), a, o, o / a, b, b / a, target))

if __name__ == "__main__":
    main()
