#!/usr/bin/env python3
"""Writes the recordings on which the Windows and the Linux program are compared.

Usage: make_recordings.py FOLDER. Standard library only; the files are the same on every run.
"""
import math
import os
import random
import struct
import sys
import wave


def write(path, rate, channels, width, frames):
    """frames: a list of tuples of floats in -1..1, one tuple per sample frame."""
    full = (1 << (8 * width - 1)) - 1
    out = bytearray()
    for frame in frames:
        for v in frame:
            n = max(-full - 1, min(full, int(round(v * full))))
            if width == 1:
                out += struct.pack("<B", n + 128)
            elif width == 2:
                out += struct.pack("<h", n)
            else:
                out += struct.pack("<i", n)[:width]
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(out))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(20240607)

    # Full-scale sweep with noise: the wrapping scales wrap often.
    rate = 44100
    frames = []
    for n in range(4 * rate):
        t = n / rate
        f = 60.0 * math.exp(t * 1.3)
        v = 0.8 * math.sin(2 * math.pi * f * t) + 0.2 * (rnd.random() * 2 - 1)
        frames.append((v,))
    write(os.path.join(folder, "loud.wav"), rate, 1, 2, frames)

    # Faint noise a few steps wide: decibel levels below zero.
    frames = [((rnd.randint(-3, 3)) / 32767.0,) for _ in range(3 * rate)]
    write(os.path.join(folder, "faint.wav"), rate, 1, 2, frames)

    # 48 kHz stereo 24-bit: different tones per channel, a pulse every half second.
    rate = 48000
    frames = []
    for n in range(4 * rate):
        t = n / rate
        pulse = math.exp(-(t % 0.5) * 20)
        left = 0.5 * math.sin(2 * math.pi * 440.0 * t) * pulse + 0.05 * (rnd.random() * 2 - 1)
        right = 0.4 * math.sin(2 * math.pi * 3300.0 * t) + 0.3 * math.sin(2 * math.pi * 97.0 * t) * pulse
        frames.append((left, right))
    write(os.path.join(folder, "stereo48k24.wav"), rate, 2, 3, frames)

    # 22.05 kHz 8-bit mono: several frames per block.
    rate = 22050
    frames = [(0.6 * math.sin(2 * math.pi * 700.0 * n / rate) * (1 if (n // 5000) % 2 else 0.2),)
              for n in range(3 * rate)]
    write(os.path.join(folder, "mono22k8.wav"), rate, 1, 1, frames)


if __name__ == "__main__":
    main()
