"""What the host tests share: the recipes of docs/hosts.md, a song built in the test, runs of
the program."""
import math
import os
import struct
import subprocess

SKIP = 77
HOSTS_MD = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "hosts.md")


def recipe(name, path=HOSTS_MD):
    """The fenced block after the line "<!-- host-recipe: NAME -->" of docs/hosts.md."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    marker = "<!-- host-recipe: %s -->" % name
    if marker not in lines:
        raise SystemExit("%s holds no recipe %r" % (path, name))
    start = lines.index(marker) + 1
    if not lines[start].startswith("```"):
        raise SystemExit("the recipe %r of %s is not followed by a fenced block" % (name, path))
    end = lines.index("```", start + 1)
    return "\n".join(lines[start + 1:end]) + "\n"


def write_song(path, seconds, rate=8000):
    """A mono 16-bit WAVE whose loudness and pitch change every few milliseconds, so that
    neighbouring frames differ."""
    samples = bytearray()
    phase = 0.0
    for n in range(int(seconds * rate)):
        step = n // 97
        loud = 0.1 + 0.8 * ((step * 7919) % 11) / 10.0
        phase += 2.0 * math.pi * (110.0 * (1 + (step * 31) % 24)) / rate
        samples += struct.pack("<h", int(32767 * loud * math.sin(phase)))
    head = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16,
                       1, 1, rate, rate * 2, 2, 16, b"data", len(samples))
    with open(path, "wb") as f:
        f.write(head + bytes(samples))


def run_korval(korval, song, out, fps, form, bands=8):
    """Runs the program and returns what it wrote; raises with its messages if it fails."""
    result = subprocess.run([korval, "--format=" + form, "--fps=" + fps, "--bands=%d" % bands,
                             "--quiet", "--input=" + song, "--output=" + out],
                            capture_output=True, text=True, timeout=240)
    if result.returncode != 0:
        raise SystemExit("korval failed (%d): %s" % (result.returncode, result.stderr))
    with open(out, encoding="ascii") as f:
        return f.read()
