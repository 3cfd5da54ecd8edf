#!/usr/bin/python3
"""Compares two spectrum data files value by value.

    compare_data.py A.rtf B.rtf [--show N]

Prints the line counts, whether the headers agree, how many band values differ (and by how
much), and the first N differing values with their record label and band number. Exit
status 0 when the files are identical, 1 otherwise.
"""
import argparse
import sys

import numpy as np


def read(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    head = lines[:2]
    labels, rows = [], []
    for line in lines[2:]:
        label, _, rest = line.partition(b" \t")
        labels.append(label.decode())
        rows.append([int(v) for v in rest.split()])
    return head, labels, rows


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--show", type=int, default=5)
    args = p.parse_args()
    with open(args.a, "rb") as fa, open(args.b, "rb") as fb:
        if fa.read() == fb.read():
            print("identical")
            return 0
    ha, la, ra = read(args.a)
    hb, lb, rb = read(args.b)
    print("records: %d vs %d; header %s" % (len(ra), len(rb), "same" if ha == hb else "DIFFERS: %r vs %r" % (ha, hb)))
    if la[: len(lb)] != lb[: len(la)]:
        print("labels differ")
    n = min(len(ra), len(rb))
    if n == 0:
        return 1
    a = np.array(ra[:n])
    b = np.array(rb[:n])
    if a.shape != b.shape:
        print("band counts differ: %s vs %s" % (a.shape, b.shape))
        return 1
    d = a - b
    bad = np.argwhere(d != 0)
    print("values: %d, differing: %d (%.6f%%), records with a difference: %d"
          % (d.size, len(bad), 100.0 * len(bad) / d.size, len(np.unique(bad[:, 0])) if len(bad) else 0))
    if len(bad):
        mag = np.abs(d[d != 0])
        print("difference: max %d, mean %.3f; by size: %s"
              % (mag.max(), mag.mean(), dict(zip(*[x.tolist() for x in np.unique(mag, return_counts=True)]))))
        for r, c in bad[: args.show]:
            print("  record %s band %d: %d vs %d" % (la[r], c + 1, a[r, c], b[r, c]))
    return 1


if __name__ == "__main__":
    sys.exit(main())
