#!/usr/bin/python3
"""Writes a click track: 30 s, 16-bit, one channel, a 4 ms burst of 2 kHz at 0.8 of full
scale every 0.5 s from 1.000 s, silence between.

Usage: make_click.py OUT.wav [RATE]   (RATE default 44100)
"""

import math
import struct
import sys
import wave

SECONDS = 30


def main(path, rate):
    samples = [0] * (SECONDS * rate)
    burst = [int(0.8 * 32767 * math.sin(2 * math.pi * 2000 * i / rate))
             for i in range(int(0.004 * rate))]
    start = rate
    while start + len(burst) < len(samples):
        samples[start:start + len(burst)] = burst
        start += rate // 2
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_click.py OUT.wav [RATE]")
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 44100)
