#!/usr/bin/python3
"""Writes a large sparse WAVE file: a valid 44.1 kHz 16-bit mono header, then a hole.

    make_sparse_wave.py OUT TOTAL_BYTES [--rf64]

The file is TOTAL_BYTES long and takes almost no disk space; its samples read as zeros.
Without --rf64 it is a canonical RIFF file (at most 4 GiB); with --rf64 the sizes are in a
ds64 chunk. Prints the data size in bytes.
"""
import argparse
import struct

RATE = 44100


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("total", type=int)
    p.add_argument("--rf64", action="store_true")
    args = p.parse_args()
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, 2 * RATE, 2, 16)
    if args.rf64:
        header_bytes = 12 + 36 + len(fmt) + 8
        data = args.total - header_bytes
        ds64 = b"ds64" + struct.pack("<IQQQI", 28, args.total - 8, data, data // 2, 0)
        header = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt \
            + b"data" + struct.pack("<I", 0xFFFFFFFF)
    else:
        header_bytes = 12 + len(fmt) + 8
        data = args.total - header_bytes
        if data > 0xFFFFFFFF - 36:
            raise SystemExit("Error: too large for a RIFF file; use --rf64")
        header = b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + fmt \
            + b"data" + struct.pack("<I", data)
    assert len(header) == header_bytes and data >= 0
    with open(args.out, "wb") as f:
        f.write(header)
        f.truncate(args.total)
    print(data)


if __name__ == "__main__":
    main()
