#!/usr/bin/python3
"""Writes a short song-like recording: 44.1 kHz, 16-bit, one channel.

Usage: make_song.py OUT.wav

Six seconds: two seconds of kick and hi-hat at 120 bpm, two seconds of the
beat with a bass line and a rising lead, one second of digital silence, one
more second of the full mix.  Standard library only; the same bytes on
every run.
"""

import math
import random
import struct
import sys
import wave

RATE = 44100
BEAT = RATE // 2


def mix_at(n, full, noise):
    t = (n % BEAT) / RATE
    kick = math.sin(2 * math.pi * (45 + 110 * math.exp(-t * 35)) * t) * math.exp(-t * 10)
    off = ((n + BEAT // 2) % BEAT) / RATE
    hat = noise * math.exp(-off * 60) * 0.35
    value = 0.8 * kick + hat
    if full:
        beat = n // BEAT
        bass = 55.0 * (1, 1.5, 1.335, 1.25)[beat % 4]
        lead = 440.0 * 2 ** ((beat % 8) / 12.0)
        value += 0.25 * math.copysign(1.0, math.sin(2 * math.pi * bass * n / RATE))
        value += 0.15 * math.sin(2 * math.pi * lead * n / RATE) * math.exp(-t * 3)
    return value


def samples():
    noise = random.Random(7)
    for n in range(6 * RATE):
        second = n // RATE
        if second == 4:
            yield 0
            continue
        value = mix_at(n, second in (2, 3, 5), noise.uniform(-1.0, 1.0))
        yield max(-32768, min(32767, int(round(value * 20000))))


def main(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_song.py OUT.wav")
    main(sys.argv[1])
