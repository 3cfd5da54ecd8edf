#!/usr/bin/python3
"""Writes a groove whose bars are known: 44.1 kHz, 16-bit, one channel.

Usage: make_groove.py OUT.wav [BPM] [METER]   (default 120 bpm, 4 beats to the bar)

Half a second of silence, then ten bars: a kick on the first beat of each bar (with a
low bass note under it) and a softer one on the middle beat of a bar of four, a snare on
the others, a closed hi-hat between the beats.  Bar N starts at 0.5 + (N - 1) x METER x
60 / BPM seconds.  Standard library only; the same bytes on every run.
"""

import math
import random
import struct
import sys
import wave

RATE = 44100
LEAD = 0.5
BARS = 10


def kick(t, level):
    return level * math.sin(2 * math.pi * (45 + 110 * math.exp(-t * 35)) * t) * math.exp(-t * 9)


def main(path, bpm, meter):
    beat = 60.0 / bpm
    total = int((LEAD + BARS * meter * beat + 1.0) * RATE)
    noise = random.Random(11)
    samples = [0.0] * total

    def add(start, length, voice):
        first = int(round(start * RATE))
        for n in range(first, min(total, first + int(length * RATE))):
            samples[n] += voice((n - first) / RATE)

    for number in range(BARS * meter):
        at = LEAD + number * beat
        place = number % meter
        if place == 0:
            add(at, 0.4, lambda t: kick(t, 0.9))
            add(at, beat * 0.9, lambda t: 0.3 * math.sin(2 * math.pi * 55 * t)
                * math.exp(-t * 4))
        elif meter == 4 and place == 2:
            add(at, 0.3, lambda t: kick(t, 0.5))
        else:
            add(at, 0.2, lambda t: 0.35 * noise.uniform(-1, 1) * math.exp(-t * 25)
                + 0.2 * math.sin(2 * math.pi * 190 * t) * math.exp(-t * 30))
        add(at + beat / 2, 0.05, lambda t: 0.12 * noise.uniform(-1, 1) * math.exp(-t * 90))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32768, min(32767, int(v * 26000))))
                                 for v in samples))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3, 4):
        sys.exit("usage: make_groove.py OUT.wav [BPM] [METER]")
    main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 120.0,
         int(sys.argv[3]) if len(sys.argv) > 3 else 4)
