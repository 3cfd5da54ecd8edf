#!/usr/bin/env python3
"""Whether two builds give the same onset file, beat file and JSON document.

    onsets_same.py KORVAL_A KORVAL_B RECORDING...

Runs both programs with --onsets=FILE --beats=FILE on each RECORDING, with music and classic
levels, at 24, 25 and 29.97 fps, as text, CSV and JSON, from the start and skipping, without the
four numbers (music levels mixing the channels by power), on one thread and on all cores, and compares
every file they write, and what they print and their exit status, byte for byte. Prints each difference; exits 1 if there is one.
"""
import filecmp
import os
import subprocess
import sys
import tempfile

SETTINGS = [["--levels=music", "--fps=24", "1", "1", "0", "0"],
            ["--levels=music", "--format=json", "1", "2", "0", "0"],
            ["--levels=classic", "--fps=24", "1", "1", "0", "0"],
            ["--levels=classic", "--format=json", "1", "2", "0", "0"],
            ["--levels=music", "--skip=12345", "--format=csv", "1", "1", "0", "0"],
            ["--levels=music", "--fps=25"]]
THREADS = ["1", None]


def run(korval, recording, settings, threads, work):
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env.pop("KORVAL_THREADS", None)
    if threads:
        env["KORVAL_THREADS"] = threads
    out = "FFTDATA.rtf"
    for kind in ("json", "csv"):
        if "--format=" + kind in settings:
            out = "FFTDATA." + kind
    cmd = [korval, "--input=" + os.path.abspath(recording), "--output=" + os.path.join(work, out),
           "--onsets=" + os.path.join(work, "onsets.txt"),
           "--beats=" + os.path.join(work, "beats.txt")] + settings
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, env=env)
    with open(os.path.join(work, "console"), "wb") as console:
        console.write(b"exit %d\n" % done.returncode + done.stdout.replace(work.encode(), b"W"))
    return sorted(os.listdir(work))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    a, b, recordings = sys.argv[1], sys.argv[2], sys.argv[3:]
    differ = 0
    with tempfile.TemporaryDirectory() as root:
        for n, recording in enumerate(recordings):
            for s, settings in enumerate(SETTINGS):
                for threads in THREADS:
                    where = os.path.join(root, "%d-%d-%s" % (n, s, threads or "all"))
                    names = run(a, recording, settings, threads, where + "a")
                    if run(b, recording, settings, threads, where + "b") != names:
                        print("different files:", recording, " ".join(settings))
                        differ += 1
                        continue
                    for name in names:
                        if not filecmp.cmp(os.path.join(where + "a", name),
                                           os.path.join(where + "b", name), shallow=False):
                            print("differ:", name, recording, " ".join(settings),
                                  "threads", threads or "all")
                            differ += 1
    print("%d differences in %d recordings" % (differ, len(recordings)))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
