#!/usr/bin/env python3
"""When each chord of the slow strings piece becomes audible, and the program's onsets
scored against that beside the note-ons.

    strings_audible.py KORVAL PIECES_DIR SOUNDFONT [--variant A|B|AB] [--below DB]

PIECES_DIR holds midi_pieces.py's rendered pieces (strings-V.wav). Each chord of the piece
is rendered alone by fluidsynth (the same program, velocities and spread of its note-ons,
one second of silence first); its sound is audible from the first 5 ms frame whose power
lies within DB (default 20) of the chord's loudest frame. The program's onsets on the
whole piece, and aubio's (`aubio onset`), are then scored one to one within 50 ms against
the note-ons (as pieces_bench.py does) and against one audible time per chord.
"""
import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_pieces  # noqa: E402
import pieces_bench  # noqa: E402

FRAME = 0.005  # seconds
LEAD = 1.0  # seconds of silence before the chord rendered alone


def chords(piece):
    """The piece's notes by bar (each bar holds one chord)."""
    bars = {}
    for note in piece.notes:
        bars.setdefault(int(round(note[0] / (4 * midi_pieces.DIVISION))), []).append(note)
    return [bars[b] for b in sorted(bars)]


def frame_powers(path):
    with wave.open(path, "rb") as w:
        rate, count = w.getframerate(), w.getnframes()
        data = w.readframes(count)
    samples = struct.unpack("<%dh" % count, data)
    size = int(FRAME * rate)
    return [sum(v * v for v in samples[i:i + size]) / size
            for i in range(0, count - size + 1, size)]


def audible_after_first(notes, soundfont, below_db, tmp):
    """Seconds from the chord's first note-on to where it becomes audible when alone."""
    piece = midi_pieces.Piece()
    piece.tempi = [(0, 60.0)]
    piece.program(0, 49)
    first = min(n[0] for n in notes)
    shift = int(round(LEAD * midi_pieces.DIVISION)) - first  # 60 bpm: a beat is a second
    piece.notes = [(t + shift, ch, key, vel, length) for t, ch, key, vel, length in notes]
    piece.beats = 8
    mid, raw, mono = (os.path.join(tmp, n) for n in ("chord.mid", "raw.wav", "mono.wav"))
    with open(mid, "wb") as f:
        f.write(piece.midi())
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-F", raw,
                    soundfont, mid], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["sox", "-q", raw, "-c", "1", "-b", "16", mono], check=True)
    powers = frame_powers(mono)
    threshold = max(powers) * 10 ** (-below_db / 10)
    at = next(i for i, p in enumerate(powers) if p >= threshold)
    return at * FRAME - LEAD


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("korval")
    parser.add_argument("pieces")
    parser.add_argument("soundfont")
    parser.add_argument("--variant", default="AB")
    parser.add_argument("--below", type=float, default=20.0)
    args = parser.parse_args()
    for variant in args.variant:
        piece = midi_pieces.make("strings", variant)
        note_ons = piece.truth()["onsets"]
        audible, delays, spreads = [], [], []
        with tempfile.TemporaryDirectory() as tmp:
            for notes in chords(piece):
                starts = [piece.seconds(n[0]) for n in notes]
                delay = audible_after_first(notes, args.soundfont, args.below, tmp)
                audible.append(min(starts) + delay)
                delays.append(delay)
                spreads.append(max(starts) - min(starts))
            wav = os.path.join(args.pieces, "strings-%s.wav" % variant)
            found = pieces_bench.korval(args.korval, wav, tmp)["onsets"]
            aubio = pieces_bench.aubio_times("onset", wav)
        print("strings-%s: %d chords, audible %.0f to %.0f ms after the first note-on "
              "(median %.0f), note-ons spread over %.0f to %.0f ms" %
              (variant, len(audible), 1000 * min(delays), 1000 * max(delays),
               1000 * sorted(delays)[len(delays) // 2], 1000 * min(spreads),
               1000 * max(spreads)))
        print("  onsets found: %s" % " ".join("%.3f" % t for t in found))
        print("  audible at:   %s" % " ".join("%.3f" % t for t in audible))
        for name, truth in (("note-ons (%d)" % len(note_ons), note_ons),
                            ("audible chords (%d)" % len(audible), audible)):
            p, r, f = pieces_bench.prf(truth, found, pieces_bench.ONSET_WINDOW)
            ap, ar, af = pieces_bench.prf(truth, aubio, pieces_bench.ONSET_WINDOW)
            print("  against %-20s P %.3f R %.3f F %.3f | aubio P %.3f R %.3f F %.3f" %
                  (name, p, r, f, ap, ar, af))
        p, r, f = pieces_bench.prf(audible, found, 0.1)
        print("  against audible chords within 100 ms: P %.3f R %.3f F %.3f" % (p, r, f))


if __name__ == "__main__":
    main()
