#!/usr/bin/env python3
"""The program's onsets, beats, bars and tempo on the rendered pieces of midi_pieces.py and on
real recordings, beside aubio's on the same files.

    pieces_bench.py KORVAL PIECES_DIR [--variant A|B|AB] [--real DIR] [--rates] [--no-aubio]

Scores as the field scores them: onsets one to one within 50 ms (the largest matching, as
mir_eval finds it), beats and bar starts within 70 ms; the tempo right when within 4 % of
the truth's. Per piece at full level (peak -1 dBFS) and 40 dB down. With --rates, the tempo
of every piece at 24, 25, 29.97 and 60 fps with music and classic levels. With --real, the
program's onsets and beats against aubio's on each decoded song of DIR (its first 60 s).
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

ONSET_WINDOW = 0.050
BEAT_WINDOW = 0.070


def match(truth, found, window):
    """The largest one-to-one matching of two rising lists within `window` (for points on a
    line, the greedy walk in time order finds it)."""
    i = j = hits = 0
    while i < len(truth) and j < len(found):
        if abs(truth[i] - found[j]) <= window:
            hits, i, j = hits + 1, i + 1, j + 1
        elif found[j] < truth[i]:
            j += 1
        else:
            i += 1
    return hits


def prf(truth, found, window):
    hits = match(sorted(truth), sorted(found), window)
    p = hits / len(found) if found else 0.0
    r = hits / len(truth) if truth else 0.0
    f = 2 * p * r / (p + r) if p + r else 0.0
    return p, r, f


def read_comment_file(path):
    """The '# name value' comments and the rows of an onset or beat file."""
    comments, rows = {}, []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#"):
                parts = line[1:].split()
                if len(parts) >= 2:
                    comments[parts[0]] = parts[1]
            elif line.strip():
                rows.append(line.split())
    return comments, rows


BEATS = True  # whether the program writes beats (--beats)


def korval(binary, wav, folder, levels="music", fps="25"):
    beats = BEATS
    onsets = os.path.join(folder, "onsets.txt")
    beat_file = os.path.join(folder, "beats.txt")
    cmd = [binary, "--levels=" + levels, "--fps=" + fps, "--input=" + wav,
           "--output=" + os.path.join(folder, "FFTDATA.rtf"), "--onsets=" + onsets]
    if beats:
        cmd.append("--beats=" + beat_file)
    subprocess.run(cmd + ["1", "2", "0", "0"], check=True, stdout=subprocess.DEVNULL)
    comments, rows = read_comment_file(onsets)
    result = {"onsets": [float(r[1]) for r in rows], "tempo": float(comments.get("tempo", 0)),
              "frames": [int(r[0]) for r in rows]}
    result.update(beats=[], bars=[], meter=0)
    if beats:
        comments, rows = read_comment_file(beat_file)
        result["beats"] = [float(r[1]) for r in rows]
        result["bars"] = [float(r[1]) for r in rows if r[3] == "1"]
        result["meter"] = int(comments.get("meter", 0))
    return result


def aubio_times(command, wav):
    out = subprocess.run(["aubio", command, "-i", wav], check=True, capture_output=True,
                         text=True).stdout
    return [float(x) for x in out.split()]


def aubio_tempo(wav):
    out = subprocess.run(["aubio", "tempo", "-i", wav], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]) if out else 0.0


def tempo_ok(found, truth):
    return truth > 0 and abs(found - truth) <= 0.04 * truth


def pieces(folder, variant):
    names = sorted(glob.glob(os.path.join(folder, "*.truth.json")))
    out = []
    for name in names:
        base = name[:-len(".truth.json")]
        if base[-1] in variant:
            out.append(base)
    return out


def score_pieces(args, work):
    rows = []
    for base in pieces(args.pieces, args.variant):
        truth = json.load(open(base + ".truth.json"))
        for level, wav in (("full", base + ".wav"), ("-40dB", base + "-40dB.wav")):
            k = korval(args.korval, wav, work)
            row = {"piece": os.path.basename(base), "level": level}
            row["on"] = prf(truth["onsets"], k["onsets"], ONSET_WINDOW)
            row["tempo"] = k["tempo"]
            row["tempo_truth"] = truth["tempo"]
            row["beat"] = prf(truth["beats"], k["beats"], BEAT_WINDOW)
            row["bar"] = prf(truth["bars"], k["bars"], BEAT_WINDOW)
            row["meter"] = (k["meter"], truth["meter"])
            row["has_beat"] = truth["has_beat"]
            if not args.no_aubio:
                row["a_on"] = prf(truth["onsets"], aubio_times("onset", wav), ONSET_WINDOW)
                row["a_beat"] = prf(truth["beats"], aubio_times("beat", wav), BEAT_WINDOW)
                row["a_tempo"] = aubio_tempo(wav)
            rows.append(row)
            print_row(row)
            sys.stdout.flush()
    summary(rows, args)
    return rows


def print_row(r):
    text = "%-16s %-5s onsets P %.3f R %.3f F %.3f | beats F %.3f bars F %.3f meter %d/%d | " \
           "tempo %6.1f (truth %6.1f) %s" % (
               r["piece"], r["level"], r["on"][0], r["on"][1], r["on"][2], r["beat"][2],
               r["bar"][2], r["meter"][0], r["meter"][1], r["tempo"], r["tempo_truth"],
               "ok" if tempo_ok(r["tempo"], r["tempo_truth"]) else "--")
    if "a_on" in r:
        text += " || aubio onsets F %.3f beats F %.3f tempo %6.1f %s" % (
            r["a_on"][2], r["a_beat"][2], r["a_tempo"],
            "ok" if tempo_ok(r["a_tempo"], r["tempo_truth"]) else "--")
    print(text)


def mean(values):
    values = list(values)
    return sum(values) / len(values) if values else 0.0


def summary(rows, args):
    print("\nmeans over %s (variants %s):" % ("pieces", args.variant))
    for level in ("full", "-40dB"):
        rs = [r for r in rows if r["level"] == level]
        beat_rs = [r for r in rs if r["has_beat"]]
        text = "  %-5s onsets P %.3f R %.3f F %.3f; beats F %.3f, bars F %.3f (pieces with " \
               "a beat); tempo right %d of %d" % (
                   level, mean(r["on"][0] for r in rs), mean(r["on"][1] for r in rs),
                   mean(r["on"][2] for r in rs), mean(r["beat"][2] for r in beat_rs),
                   mean(r["bar"][2] for r in beat_rs),
                   sum(tempo_ok(r["tempo"], r["tempo_truth"]) for r in rs), len(rs))
        if rs and "a_on" in rs[0]:
            text += "\n        aubio: onsets F %.3f, beats F %.3f, tempo right %d of %d" % (
                mean(r["a_on"][2] for r in rs), mean(r["a_beat"][2] for r in beat_rs),
                sum(tempo_ok(r["a_tempo"], r["tempo_truth"]) for r in rs), len(rs))
        print(text)


def rates(args, work):
    print("\ntempo at every frame rate and levels (full level):")
    settings = [(levels, fps) for levels in ("music", "classic")
                for fps in ("24", "25", "30000/1001", "60")]
    print("  %-16s %s" % ("piece", " ".join("%s@%s" % (l[0], f.split("/")[0])
                                               for l, f in settings)))
    for base in pieces(args.pieces, args.variant):
        tempi = [korval(args.korval, base + ".wav", work, l, f)["tempo"] for l, f in settings]
        spread = max(tempi) - min(tempi)
        print("  %-16s %s  spread %.1f" % (os.path.basename(base),
                                           " ".join("%6.1f" % t for t in tempi), spread))


def real(args, work):
    print("\nreal recordings (first 60 s), against aubio's onsets and beats:")
    fs = []
    for song in sorted(glob.glob(os.path.join(args.real, "*.ogg"))):
        wav = os.path.join(work, "song.wav")
        try:
            subprocess.run(["sox", song, "-r", "44100", "-c", "1", "-b", "16", wav, "trim", "0",
                            "60"], check=True, stderr=subprocess.DEVNULL)
        except subprocess.CalledProcessError:
            print("  %-28s cannot be decoded" % os.path.basename(song))
            continue
        k = korval(args.korval, wav, work)
        a_on, a_beat = aubio_times("onset", wav), aubio_times("beat", wav)
        on, beat = prf(a_on, k["onsets"], ONSET_WINDOW), prf(a_beat, k["beats"], BEAT_WINDOW)
        fs.append((on[2], beat[2]))
        print("  %-28s onsets %4d (aubio %4d) F %.3f | beats F %.3f | tempo %6.1f (aubio %6.1f)"
              " meter %d" % (os.path.basename(song), len(k["onsets"]), len(a_on), on[2],
                             beat[2], k["tempo"], aubio_tempo(wav), k["meter"]))
    print("  mean agreement: onsets F %.3f, beats F %.3f" % (mean(f[0] for f in fs),
                                                           mean(f[1] for f in fs)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("pieces")
    parser.add_argument("--variant", default="B")
    parser.add_argument("--real")
    parser.add_argument("--rates", action="store_true")
    parser.add_argument("--no-aubio", action="store_true")
    args = parser.parse_args()
    args.korval = os.path.abspath(args.korval)
    global BEATS
    BEATS = "--beats" in subprocess.run([args.korval, "--help"], capture_output=True,
                                        text=True).stdout
    if not args.no_aubio and not shutil.which("aubio"):
        args.no_aubio = True
    with tempfile.TemporaryDirectory() as work:
        score_pieces(args, work)
        if args.rates:
            rates(args, work)
        if args.real:
            real(args, work)


if __name__ == "__main__":
    main()
