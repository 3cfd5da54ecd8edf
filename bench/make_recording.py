#!/usr/bin/python3
"""Writes a music-like test recording: 44.1 kHz, 16-bit, one channel, canonical WAVE.

A 120 bpm loop of kick, snare and hi-hat, a bass line, enveloped chords, a sparse lead
and a little noise, with a level that drifts from bar to bar. Everything comes from one
seeded generator and is made one bar at a time, so the output is the same on every run,
a longer recording starts with the same samples as a shorter one, and memory stays small.

    make_recording.py OUT.wav [--seconds N | --minutes N] [--seed N]
"""
import argparse
import struct
import sys

import numpy as np

RATE = 44100
BEAT = RATE // 2          # 120 beats per minute
BAR = 4 * BEAT

# A minor, F major, C major, G major; MIDI note numbers of each chord
CHORDS = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]
SCALE = [57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76]


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def decay(n, seconds):
    return np.exp(-np.arange(n) / (seconds * RATE))


def add(buf, start, sound):
    end = min(len(buf), start + len(sound))
    if end > start:
        buf[start:end] += sound[: end - start]


def kick(rng):
    n = int(0.25 * RATE)
    t = np.arange(n) / RATE
    freq = 45.0 + 90.0 * np.exp(-t / 0.04)
    phase = 2 * np.pi * np.cumsum(freq) / RATE
    return 9000.0 * np.sin(phase) * decay(n, 0.09) * rng.uniform(0.85, 1.0)


def snare(rng):
    n = int(0.2 * RATE)
    t = np.arange(n) / RATE
    body = np.sin(2 * np.pi * 185.0 * t) * decay(n, 0.05)
    rattle = rng.standard_normal(n) * decay(n, 0.07)
    return (2500.0 * body + 3000.0 * rattle) * rng.uniform(0.8, 1.0)


def hihat(rng):
    n = int(0.05 * RATE)
    noise = rng.standard_normal(n + 1)
    bright = np.diff(noise)           # first difference: mostly high frequencies
    return 1200.0 * bright * decay(n, 0.012) * rng.uniform(0.5, 1.0)


def tone(note, n, level, attack, release, harmonics):
    t = np.arange(n) / RATE
    f = hz(note)
    wave = np.zeros(n)
    for k, weight in enumerate(harmonics, start=1):
        if k * f < RATE / 2:
            wave += weight * np.sin(2 * np.pi * k * f * t)
    env = np.minimum(1.0, t / attack) * np.exp(-t / release)
    return level * wave * env


def bar_samples(rng, bar_index):
    buf = np.zeros(BAR)
    chord = CHORDS[bar_index % len(CHORDS)]
    level = rng.uniform(0.55, 1.0)
    for beat in range(4):
        at = beat * BEAT
        if beat in (0, 2) or rng.random() < 0.15:
            add(buf, at, kick(rng))
        if beat in (1, 3):
            add(buf, at, snare(rng))
        for eighth in (0, BEAT // 2):
            add(buf, at + eighth, hihat(rng))
        bass = chord[0] - 24 + (12 if rng.random() < 0.25 else 0)
        add(buf, at, tone(bass, BEAT, 3500.0, 0.005, 0.25, (1.0, 0.5, 0.33, 0.25, 0.2)))
    for note in chord:
        add(buf, 0, tone(note + (12 if rng.random() < 0.3 else 0), BAR, 1300.0,
                         0.08, 1.2, (1.0, 0.3, 0.1)))
    for eighth in range(8):
        if rng.random() < 0.4:
            note = SCALE[rng.integers(len(SCALE))] + 12
            add(buf, eighth * BEAT // 2,
                tone(note, BEAT, 1600.0, 0.01, 0.15, (1.0, 0.2, 0.15, 0.05)))
    buf += 150.0 * rng.standard_normal(BAR)
    return buf * level


def wave_header(samples):
    data = 2 * samples
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, 2 * RATE, 2, 16)
            + b"data" + struct.pack("<I", data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    length = parser.add_mutually_exclusive_group()
    length.add_argument("--seconds", type=float)
    length.add_argument("--minutes", type=float)
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    seconds = 3600.0
    if args.seconds is not None:
        seconds = args.seconds
    elif args.minutes is not None:
        seconds = 60.0 * args.minutes
    samples = int(round(seconds * RATE))
    if samples < 0 or 2 * samples > 0xFFFFFFFF - 36:
        sys.exit("Error: duration out of range for a canonical WAVE file")

    rng = np.random.default_rng(args.seed)
    with open(args.out, "wb") as out:
        out.write(wave_header(samples))
        left = samples
        bar_index = 0
        while left > 0:
            buf = bar_samples(rng, bar_index)
            n = min(left, BAR)
            pcm = np.clip(np.round(buf[:n]), -32768, 32767).astype("<i2")
            out.write(pcm.tobytes())
            left -= n
            bar_index += 1


if __name__ == "__main__":
    main()
