#!/usr/bin/env python3
"""What music levels show an animator, measured on the program itself (standard library only).

    bench/music_checks.py KORVAL [--clicks N] [--seed S]

KORVAL is the program to measure (any build, old or new).

1. Clicks: N random 4 ms clicks (a 3 kHz cosine under a Hann envelope, 10000 peak) in
   silence, one in each 250 ms at a random place, for 24, 25, 29.97 and 60 fps at 44.1 kHz.
   A click shows when the frame holding its centre has its loudest band at 128 or more and
   is that band's loudest record of the frames around it.
2. Sines at 148, 313, 661, 1397, 2954 and 6246 Hz (-6 dBFS): the loudest of 16 bands at
   44.1, 88.2, 176.4, 48, 96 and 192 kHz; and a 40 Hz bass at 48 and 192 kHz, bands 1 to 8.
3. A full-scale 16-bit sine (amplitude 32767) in the middle of band 12 of 16 at 44.1 kHz,
   and the same at -36 dBFS: that band's level.
"""
import argparse
import math
import os
import random
import struct
import subprocess
import tempfile
import wave


def write_wave(path, samples, rate):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32768, min(32767, round(v))))
                               for v in samples))


def run(korval, folder, args):
    subprocess.run([korval] + args, cwd=folder, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(folder, "FFTDATA.rtf")) as f:
        lines = f.read().splitlines()
    return [[int(v) for v in line.split()[1:]] for line in lines[2:] if line.strip()]


def frames_in(samples, rate, fps):
    if fps == "ntsc":
        return samples * 100 // (rate * 10000 // 2997)
    return samples * fps // rate


def clicks(korval, folder, count, seed):
    rate = 44100
    slot = rate // 4
    rng = random.Random(seed)
    x = [0.0] * (count * slot + rate // 2)
    centres = []
    half = round(0.002 * rate)
    for i in range(count):
        centre = i * slot + slot * 2 // 5 + rng.randrange(slot // 5)
        centres.append(centre)
        for j in range(-half, half + 1):
            env = 0.5 + 0.5 * math.cos(math.pi * j / (half + 1))
            x[centre + j] += 10000 * env * math.cos(2 * math.pi * 3000 * j / rate)
    write_wave(os.path.join(folder, "audio.wav"), x, rate)
    print("clicks: %d of 4 ms in silence at 44.1 kHz, 16 bands" % count)
    for name, args, fps in (("24 fps", ["--fps=24", "1", "1", "0", "0"], 24),
                            ("25 fps", ["1", "1", "0", "0"], 25),
                            ("29.97 fps", ["1", "1", "1", "0"], "ntsc"),
                            ("60 fps", ["--fps=60", "1", "1", "0", "0"], 60)):
        rows = run(korval, folder, ["--levels=music"] + args)
        shown = 0
        for centre in centres:
            f = frames_in(centre, rate, fps)
            own = rows[f]
            band = own.index(max(own))
            around = [rows[g][band] for g in range(max(0, f - 2), min(len(rows), f + 3))]
            shown += own[band] >= 128 and own[band] == max(around)
        print("  %-9s %d of %d show in their own frame" % (name, shown, count))


def sine_file(folder, hz, amplitude, rate, seconds=0.5):
    n = int(rate * seconds)
    write_wave(os.path.join(folder, "audio.wav"),
               [amplitude * math.sin(2 * math.pi * hz * i / rate + 0.3) for i in range(n)], rate)


def sines(korval, folder):
    print("sines at -6 dBFS: the loudest of 16 bands (from 1), middle record")
    tones = (148, 313, 661, 1397, 2954, 6246)
    print("  %-10s" % "rate" + "".join("%7d Hz" % t for t in tones))
    for rate in (44100, 88200, 176400, 48000, 96000, 192000):
        bands = []
        for hz in tones:
            sine_file(folder, hz, 32768 * 10 ** (-6 / 20), rate)
            rows = run(korval, folder, ["--levels=music", "1", "1", "0", "0"])
            row = rows[len(rows) // 2]
            bands.append(row.index(max(row)) + 1)
        print("  %-10s" % ("%g kHz" % (rate / 1000)) + "".join("%10d" % b for b in bands))
    for rate in (48000, 192000):
        sine_file(folder, 40, 32768 * 10 ** (-3 / 20), rate)
        rows = run(korval, folder, ["--levels=music", "1", "1", "0", "0"])
        print("  40 Hz bass (-3 dBFS) at %g kHz, bands 1 to 8: %s"
              % (rate / 1000, " ".join(str(v) for v in rows[len(rows) // 2][:8])))


def full_scale(korval, folder):
    # Band 12 of 16 at 44.1 kHz covers bins 63 to 88: its middle in log frequency.
    hz = math.sqrt(62.5 * 88.5) * 44100 / 1024
    for label, amplitude in (("full scale (32767)", 32767), ("-36 dBFS", 32768 * 10 ** (-36 / 20))):
        sine_file(folder, hz, amplitude, 44100, seconds=1)
        rows = run(korval, folder, ["--levels=music", "1", "1", "0", "0"])
        values = sorted(set(row[11] for row in rows[1:-1]))
        print("%.0f Hz sine, %s: band 12 reads %s" % (hz, label, " ".join(map(str, values))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("--clicks", type=int, default=60)
    parser.add_argument("--seed", type=int, default=19)
    a = parser.parse_args()
    korval = os.path.abspath(a.korval)
    with tempfile.TemporaryDirectory() as folder:
        clicks(korval, folder, a.clicks, a.seed)
        sines(korval, folder)
        full_scale(korval, folder)


if __name__ == "__main__":
    main()
