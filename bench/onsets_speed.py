#!/usr/bin/env python3
"""What --onsets and --beats together add to a music run and to a classic run.

    onsets_speed.py KORVAL RECORDING [--runs N]

Runs `KORVAL SETTINGS` and `KORVAL --onsets=FILE --beats=FILE SETTINGS` on RECORDING (a WAVE
file), N times each (default 5), alternating, on one thread (KORVAL_THREADS=1) and on all
cores; prints the medians of the wall-clock times and their ratio. Targets from the issue:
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
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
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
        extra = ["--onsets=" + os.path.join(work, "o.txt"),
                 "--beats=" + os.path.join(work, "b.txt")]
        for threads in ("1", "all"):
            env = dict(os.environ)
            env.pop("KORVAL_THREADS", None)
            if threads == "1":
                env["KORVAL_THREADS"] = "1"
            for kind, settings in SETTINGS:
                without, with_ = [], []
                for _ in range(args.runs):
                    without.append(timed(base + settings, env))
                    with_.append(timed(base + extra + settings, env))
                a, b = statistics.median(without), statistics.median(with_)
                target = 1.25 if kind == "music" else 1.60
                print("%-3s threads  %-36s without %.3f s, with %.3f s: %.2f (target <= %.2f)"
                      % (threads, " ".join(settings), a, b, b / a, target))


if __name__ == "__main__":
    main()
