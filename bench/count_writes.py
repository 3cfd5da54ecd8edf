#!/usr/bin/python3
"""Counts the write system calls that reach "FFTDATA.rtf" in an strace log.

    strace -f -e trace=openat,open,creat,write,writev,pwrite64,close -o LOG korval ...
    count_writes.py LOG

Prints "<writes to the data file> <all writes>". Descriptors are followed from the open
that names the data file to their close, per process.
"""
import re
import sys

OPEN = re.compile(r'^(\d+)\s+(?:openat|open|creat)\(.*"([^"]*)".*\)\s+=\s+(\d+)')
CLOSE = re.compile(r'^(\d+)\s+close\((\d+)\)')
WRITE = re.compile(r'^(\d+)\s+(?:write|writev|pwrite64|pwritev2?)\((\d+),')


def main():
    data_fds = set()
    data_writes = all_writes = 0
    with open(sys.argv[1], errors="replace") as log:
        for line in log:
            m = OPEN.match(line)
            if m:
                if m.group(2).endswith("FFTDATA.rtf"):
                    data_fds.add((m.group(1), m.group(3)))
                continue
            m = CLOSE.match(line)
            if m:
                data_fds.discard((m.group(1), m.group(2)))
                continue
            m = WRITE.match(line)
            if m:
                all_writes += 1
                if (m.group(1), m.group(2)) in data_fds:
                    data_writes += 1
    print(data_writes, all_writes)


if __name__ == "__main__":
    main()
