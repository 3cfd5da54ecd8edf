#!/usr/bin/python3
"""A vectorised numpy program doing KORVAL's job, as a speed reference.

    numpy_peer.py SCALE BANDS VIDEO FEEDBACK      (the same four arguments as korval)

Reads "audio.wav" (16-bit, one channel; RIFF or RF64) from the working directory through a
memory map, transforms many blocks at once with np.fft.rfft, puts bins 1 to 512 on the
chosen scale (np.longdouble where the scale asks for extended precision), folds them into
bands in float32, runs the peak follower across all bands at once per record and writes
"FFTDATA.rtf".
"""
import struct
import sys

import numpy as np

BLOCK = 1024
BINS = 512
CHUNK_BLOCKS = 2048          # blocks transformed together (fastest here)
BINS_TABLE = {0: 64, 1: 32, 2: 16, 3: 8}
DELAY_TABLE = [0.0, 0.1, 0.5, 1.0, 2.0, 4.5, 6.0, 8.0, 15.0, 45.0]


def atoi(text):
    text = text.lstrip(" \t\n\v\f\r")
    sign, i = 1, 0
    if text[:1] in "+-" and text[:1]:
        sign = -1 if text[0] == "-" else 1
        i = 1
    j = i
    while j < len(text) and text[j].isdigit():
        j += 1
    return sign * int(text[i:j]) if j > i else 0


def settings(argv):
    mode = atoi(argv[1])
    mode = mode if mode in (0, 1, 2) else 1
    bins = BINS_TABLE.get(atoi(argv[2]), 16)
    video = atoi(argv[3])
    video = video if video in (0, 1) else 0
    d = atoi(argv[4])
    delay = np.float32(DELAY_TABLE[d] if 0 <= d <= 9 else 0.0)
    return mode, bins, video, delay


def open_wave(path):
    """Returns (sample rate, data offset, usable data bytes) of a 16-bit mono file."""
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[8:12] != b"WAVE" or head[:4] not in (b"RIFF", b"RF64", b"BW64"):
            raise ValueError("not a WAVE file")
        rf64 = head[:4] != b"RIFF"
        f.seek(0, 2)
        end = f.tell()
        pos, ds64_data, rate = 12, 0, None
        while True:
            f.seek(pos)
            c = f.read(8)
            if len(c) < 8:
                raise ValueError("no data chunk")
            cid, size = c[:4], struct.unpack("<I", c[4:])[0]
            if cid == b"ds64":
                ds64_data = struct.unpack("<Q", f.read(24)[8:16])[0]
            elif cid == b"fmt ":
                tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", f.read(16))
                if tag not in (1, 0xFFFE) or channels != 1 or bits != 16:
                    raise ValueError("only 16-bit one-channel PCM")
            elif cid == b"data":
                if not rate:
                    raise ValueError("no format chunk")
                if rf64 and size == 0xFFFFFFFF:
                    size = ds64_data
                offset = pos + 8
                return rate, offset, min(size, max(0, end - offset))
            pos += 8 + size + (size & 1)


def wrap_256(x):
    """Truncation toward zero to 32 bits (2^31 or more gives -2^31), then remainder by 256.

    The values here are never negative and below 2^63, so the int64 conversion truncates
    exactly; -2^31 leaves remainder 0, as does every value of 2^31 or more.
    """
    t = x.astype(np.int64)
    return np.where(t >= 2 ** 31, 0, t & 255).astype(np.float64)


def scale(mode, freq):
    re = freq.real.astype(np.float32).astype(np.longdouble)
    im = freq.imag.astype(np.float32).astype(np.longdouble)
    s = re * re + im * im
    if mode == 0:
        return wrap_256(s)
    if mode == 1:
        a = np.sqrt(s.astype(np.float64))
        return wrap_256(a.astype(np.longdouble) / 1024)
    zero = (re == 0) & (im == 0)
    s64 = np.where(zero, 1.0, s.astype(np.float64))
    v = (np.longdouble(10) * np.log10(s64).astype(np.longdouble)).astype(np.float64)
    return np.where(zero, 0.0, v)


def band_averages(values, bins):
    """Sums each band's bins in ascending order in float32, then divides: shape (n, bands)."""
    v = values.astype(np.float32).reshape(values.shape[0], BINS // bins, bins)
    acc = np.zeros(v.shape[:2], dtype=np.float32)
    for j in range(bins):
        acc += v[:, :, j]
    return acc / np.float32(bins)


def label_text(label):
    if label < 1000000:
        return str(label)
    text = "%g" % label
    mant, exp = text.split("e")
    return "%se%s%03d" % (mant, exp[0], int(exp[1:]))


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: numpy_peer.py SCALE BANDS VIDEO FEEDBACK")
    mode, bins, video, delay = settings(sys.argv)
    rate, offset, data_bytes = open_wave("audio.wav")
    samples = data_bytes // 2
    ntsc = rate * 10000 // 2997

    def frame_of(s):
        return s * 25 // rate if video == 0 else s * 100 // ntsc

    frames = frame_of(samples)
    print(" Frames = %d " % frames)
    blocks = (data_bytes + 2 * BLOCK - 1) // (2 * BLOCK)
    bands = BINS // bins

    # Band averages of every block (before the follower), chunk by chunk.
    averages = np.zeros((blocks, bands), dtype=np.float32)
    data = np.memmap("audio.wav", dtype="<i2", mode="r", offset=offset, shape=(samples,)) \
        if samples else np.zeros(0, dtype="<i2")
    for first in range(0, blocks, CHUNK_BLOCKS):
        n = min(CHUNK_BLOCKS, blocks - first)
        lo, hi = first * BLOCK, min(samples, (first + n) * BLOCK)
        x = np.zeros(n * BLOCK, dtype=np.float64)
        x[: hi - lo] = data[lo:hi]
        freq = np.fft.rfft(x.reshape(n, BLOCK), axis=1)[:, 1: BINS + 1]
        averages[first: first + n] = band_averages(scale(mode, freq), bins)

    # Records: block n writes the labels oldframe + 1 .. frame(n) with block n - 1's values.
    ends = (np.arange(blocks, dtype=np.int64) + 1) * BLOCK
    tim = ends * 25 // rate if video == 0 else ends * 100 // ntsc
    old = np.concatenate(([0], tim[:-1])) if blocks else tim
    count = tim - old
    source = np.repeat(np.arange(blocks) - 1, count)
    prev = np.vstack((np.zeros((1, bands), dtype=np.float32), averages))
    levels = prev[source + 1]

    if delay != 0:
        held = np.zeros(bands, dtype=np.float32)
        half = np.float32(0.5)
        for r in range(levels.shape[0]):
            x = np.abs(levels[r])
            decayed = held - delay
            decayed[half > decayed] = 0
            held = np.where(x >= held, x, decayed)
            levels[r] = held

    values = np.trunc(levels).astype(np.int64)
    labels = np.arange(1, levels.shape[0] + 1)
    row = " ".join(["%d"] * bands) + " \n"
    with open("FFTDATA.rtf", "w", newline="\n") as out:
        out.write("\n %d \n" % frames)
        lines = []
        for label, vals in zip(labels.tolist(), values.tolist()):
            lines.append(label_text(label) + " \t" + row % tuple(vals))
            if len(lines) >= 65536:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))


if __name__ == "__main__":
    main()
