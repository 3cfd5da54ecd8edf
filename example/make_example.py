#!/usr/bin/env python3
"""Writes audio.wav: ten seconds of a simple beat at 120 bpm, 44.1 kHz, 16-bit mono.

A kick drum on every beat, a hi-hat between the beats, a bass line and a chord that change
every bar, and one bar of silence after the fourth, so the data file shows beats, pitch
changes and a gap. Standard library only; the output is the same on every run.
"""
import math
import random
import struct
import sys
import wave

RATE = 44100
SECONDS = 10
BEAT = RATE // 2          # 120 beats per minute
BAR = 4 * BEAT
BASS = [55.0, 73.42, 82.41, 65.41]                    # A1, D2, E2, C2
CHORDS = [[220.0, 261.63, 329.63], [293.66, 349.23, 440.0],
          [329.63, 415.30, 493.88], [261.63, 329.63, 392.0]]


def sample(n, noise):
    bar, in_bar = divmod(n, BAR)
    if bar == 4:                      # the silent bar
        return 0.0
    beat_pos = in_bar % BEAT
    t = beat_pos / RATE
    # Kick: a falling sine with a fast decay.
    kick = math.sin(2 * math.pi * (50 + 100 * math.exp(-t * 30)) * t) * math.exp(-t * 9)
    # Hi-hat: noise on the off-beat.
    off = (beat_pos - BEAT // 2) / RATE
    hat = noise * math.exp(-off * 60) if off >= 0 else 0.0
    s = n / RATE
    bass = math.sin(2 * math.pi * BASS[bar % 4] * s) * 0.5
    chord = sum(math.sin(2 * math.pi * f * s) for f in CHORDS[bar % 4]) / 3
    swell = 0.5 - 0.5 * math.cos(2 * math.pi * in_bar / BAR)
    return 0.45 * kick + 0.12 * hat + 0.18 * bass + 0.15 * chord * swell


def main(path):
    rng = random.Random(2007)
    frames = bytearray()
    for n in range(RATE * SECONDS):
        v = sample(n, rng.uniform(-1.0, 1.0))
        frames += struct.pack("<h", max(-32768, min(32767, round(v * 32767))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "audio.wav")
