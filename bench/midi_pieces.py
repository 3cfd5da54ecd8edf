#!/usr/bin/env python3
"""Fourteen kinds of piece written as MIDI, with their truth: the onsets (the note-ons,
those within 25 ms of each other as one), the beats, the bar starts, the meter and the
tempo that holds longest. Each kind in two variants, A (to tune on) and B (held out),
from seeds of their own. Python's standard library only.

    midi_pieces.py OUT_DIR [--render SOUNDFONT]

Writes OUT_DIR/KIND-V.mid and OUT_DIR/KIND-V.truth.json; with --render, also
OUT_DIR/KIND-V.wav (mono, 16 bits, 44.1 kHz, peak at -1 dBFS) and KIND-V-40dB.wav (the
same 40 dB down) through fluidsynth and sox.
"""
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

DIVISION = 480  # ticks per quarter note
DRUMS = 9  # channel 10
# General MIDI drum notes.
KICK, SNARE, RIM, CLAP, HAT, PEDAL_HAT, OPEN_HAT = 36, 38, 37, 39, 42, 44, 46
RIDE, RIDE_BELL, CRASH, TOM_LOW, TOM_MID, TOM_HIGH = 51, 53, 49, 45, 47, 50

KINDS = ["rock", "funk", "swing140", "swing200", "hiphop", "house", "dnb", "waltz",
         "reggae", "piano", "strings", "tempo_change", "ritardando", "rock_fills"]


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Piece:
    """Notes in ticks, a tempo map, one meter."""

    def __init__(self, meter=4):
        self.meter = meter
        self.notes = []  # (tick, channel, key, velocity, length in ticks)
        self.programs = {}  # channel -> (bank, program)
        self.tempi = [(0, 120.0)]  # (tick, bpm), rising
        self.beats = 0  # beats in the piece

    def program(self, channel, program, bank=0):
        self.programs[channel] = (bank, program)

    def note(self, beat, channel, key, velocity, length=0.5):
        tick = max(0, int(round(beat * DIVISION)))
        velocity = max(1, min(127, int(velocity)))
        self.notes.append((tick, channel, key, velocity, max(1, int(length * DIVISION))))

    def seconds(self, tick):
        """The time of a tick through the tempo map."""
        t, last_tick, bpm = 0.0, 0, self.tempi[0][1]
        for at, b in self.tempi[1:]:
            if at >= tick:
                break
            t += (at - last_tick) / DIVISION * 60.0 / bpm
            last_tick, bpm = at, b
        return t + (tick - last_tick) / DIVISION * 60.0 / bpm

    def midi(self):
        events = []  # (tick, order, bytes)
        for (ch, (bank, prog)) in self.programs.items():
            events.append((0, 0, bytes([0xB0 | ch, 0, bank])))
            events.append((0, 1, bytes([0xC0 | ch, prog])))
        events.append((0, 0, b"\xff\x58\x04" + bytes([self.meter, 2, 24, 8])))
        for tick, bpm in self.tempi:
            us = int(round(60e6 / bpm))
            events.append((tick, 0, b"\xff\x51\x03" + us.to_bytes(3, "big")))
        for tick, ch, key, vel, length in self.notes:
            events.append((tick, 3, bytes([0x90 | ch, key, vel])))
            events.append((tick + length, 2, bytes([0x80 | ch, key, 0])))
        events.sort(key=lambda e: (e[0], e[1]))
        track, last = b"", 0
        for tick, _, data in events:
            track += vlq(tick - last) + data
            last = tick
        end = int(round((self.beats + 2) * DIVISION))
        track += vlq(max(0, end - last)) + b"\xff\x2f\x00"
        return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION) + b"MTrk" +
                struct.pack(">I", len(track)) + track)

    def truth(self, tempo=None):
        times = sorted(self.seconds(n[0]) for n in self.notes)
        onsets = []
        for t in times:
            if not onsets or t - onsets[-1] > 0.025:
                onsets.append(t)
        beats = [self.seconds(b * DIVISION) for b in range(self.beats)]
        bars = [self.seconds(b * DIVISION) for b in range(0, self.beats, self.meter)]
        if tempo is None:
            # The tempo that holds longest, in seconds.
            held = {}
            ends = self.tempi[1:] + [(self.beats * DIVISION, None)]
            for (tick, bpm), (next_tick, _) in zip(self.tempi, ends):
                held[bpm] = held.get(bpm, 0.0) + self.seconds(next_tick) - self.seconds(tick)
            tempo = max(held, key=held.get)
        return {"onsets": onsets, "beats": beats, "bars": bars, "meter": self.meter,
                "tempo": tempo}


def human(rnd, amount=0.01):
    return rnd.uniform(-amount, amount)


def backbeat_bar(p, rnd, bar, hats=8, open_every=0, kick=(0, 2), snare=(1, 3), vel=1.0):
    b0 = bar * 4
    for k in kick:
        p.note(b0 + k + human(rnd), DRUMS, KICK, rnd.randint(95, 120) * vel)
    for s in snare:
        p.note(b0 + s + human(rnd), DRUMS, SNARE, rnd.randint(90, 115) * vel)
    for h in range(hats):
        at = b0 + h * 4.0 / hats
        key = OPEN_HAT if open_every and h % open_every == open_every // 2 else HAT
        p.note(at + human(rnd), DRUMS, key, rnd.randint(50, 90) * vel, 0.1)


def chords(p, rnd, bar, channel, roots, per_bar=1, length=None, vel=80, meter=4):
    root = roots[bar % len(roots)]
    for c in range(per_bar):
        at = bar * meter + c * meter / per_bar
        for interval in (0, 7, 12):
            p.note(at + human(rnd, 0.005), channel, root + interval, vel + rnd.randint(-8, 8),
                   length or meter / per_bar * 0.9)


def rock(rnd, bpm=120, bars=16, fills=False):
    p = Piece()
    p.tempi = [(0, bpm)]
    p.program(0, 29)  # overdriven guitar
    p.program(1, 33)  # fingered bass
    roots = [40, 45, 43, 38]
    for bar in range(bars):
        if fills and bar % 4 == 3:
            backbeat_bar(p, rnd, bar, kick=(0,), snare=(1,))
            for i in range(16):  # two beats of 32nd notes over the toms and snare
                key = [SNARE, TOM_HIGH, TOM_MID, TOM_LOW][i // 4]
                p.note(bar * 4 + 2 + i * 0.125, DRUMS, key, rnd.randint(60, 110), 0.1)
        else:
            backbeat_bar(p, rnd, bar)
        chords(p, rnd, bar, 0, roots, per_bar=2)
        for e in range(8):
            p.note(bar * 4 + e * 0.5, 1, roots[bar % 4] - 12, rnd.randint(80, 100), 0.45)
    p.beats = bars * 4
    return p


def funk(rnd):
    p = Piece()
    p.tempi = [(0, 100.0 * rnd.uniform(0.98, 1.02))]
    p.program(1, 36)  # slap bass
    p.program(0, 27)  # clean guitar
    for bar in range(16):
        b0 = bar * 4
        for k in (0, 1.5, 2.75):
            p.note(b0 + k, DRUMS, KICK, rnd.randint(95, 115))
        for s in (1, 3):
            p.note(b0 + s, DRUMS, SNARE, rnd.randint(100, 120))
        for g in (0.75, 2.25, 3.5):  # ghost notes
            p.note(b0 + g, DRUMS, SNARE, rnd.randint(25, 40))
        for h in range(16):
            p.note(b0 + h * 0.25, DRUMS, HAT, rnd.randint(35, 70) + (20 if h % 2 == 0 else 0),
                   0.1)
        for at, key in ((0, 40), (0.75, 52), (1.5, 40), (2.25, 43), (2.75, 45), (3.5, 52)):
            p.note(b0 + at, 1, key, rnd.randint(85, 110), 0.2)
        for at in (0.5, 1.5, 2.5, 3.5):
            p.note(b0 + at, 0, 64, rnd.randint(60, 80), 0.15)
            p.note(b0 + at, 0, 67, rnd.randint(60, 80), 0.15)
    p.beats = 64
    return p


def swing(rnd, bpm):
    p = Piece()
    p.tempi = [(0, bpm * rnd.uniform(0.99, 1.01))]
    p.program(DRUMS, 40, 128)  # brush kit
    p.program(1, 32)  # acoustic bass
    p.program(0, 0)  # piano
    walk = [36, 40, 43, 45, 41, 45, 48, 50, 43, 47, 50, 52, 36, 43, 40, 38]
    for bar in range(16):
        b0 = bar * 4
        for beat in range(4):
            p.note(b0 + beat, DRUMS, RIDE, rnd.randint(70, 95), 0.3)
            if beat % 2 == 1:
                p.note(b0 + beat + 2.0 / 3, DRUMS, RIDE, rnd.randint(50, 70), 0.2)
                p.note(b0 + beat, DRUMS, PEDAL_HAT, rnd.randint(60, 80), 0.2)
            p.note(b0 + beat, 1, walk[(bar * 4 + beat) % 16] - 0, rnd.randint(80, 100), 0.9)
        p.note(b0 + rnd.choice((1.0 + 2.0 / 3, 2.0 + 2.0 / 3, 3.0)), DRUMS, SNARE,
               rnd.randint(40, 70))
        for at in rnd.sample([0.0, 1.0 + 2.0 / 3, 2.0, 3.0 + 2.0 / 3], 2):
            for key in (60, 64, 67, 70):
                p.note(b0 + at, 0, key, rnd.randint(50, 70), 0.4)
    p.beats = 64
    return p


def hiphop(rnd):
    p = Piece()
    p.tempi = [(0, 90.0 * rnd.uniform(0.98, 1.02))]
    p.program(1, 38)  # synth bass
    p.program(0, 4)  # electric piano
    swung = [0, 0.29, 0.5, 0.79]
    for bar in range(16):
        b0 = bar * 4
        for k in (0, 0.79, 2.5):
            p.note(b0 + k, DRUMS, KICK, rnd.randint(100, 120))
        for s in (1, 3):
            p.note(b0 + s, DRUMS, SNARE, rnd.randint(100, 120))
        for beat in range(4):
            for i, off in enumerate(swung):
                p.note(b0 + beat + off, DRUMS, HAT, rnd.randint(40, 60) + (25 if i == 0 else 0),
                       0.1)
        p.note(b0, 1, 36, 100, 1.5)
        p.note(b0 + 2.5, 1, 39, 90, 1.0)
        for key in (60, 63, 67):
            p.note(b0, 0, key, 60, 3.8)
    p.beats = 64
    return p


def house(rnd):
    p = Piece()
    p.tempi = [(0, 126.0)]
    p.program(1, 38)
    p.program(0, 81)  # saw lead for stabs
    for bar in range(16):
        b0 = bar * 4
        for beat in range(4):
            p.note(b0 + beat, DRUMS, KICK, 115)
            p.note(b0 + beat + 0.5, DRUMS, OPEN_HAT, rnd.randint(70, 85), 0.2)
            for s in (0.25, 0.75):
                p.note(b0 + beat + s, DRUMS, HAT, rnd.randint(25, 45), 0.05)
            p.note(b0 + beat + 0.5, 1, 33, 95, 0.4)
        for c in (1, 3):
            p.note(b0 + c, DRUMS, CLAP, rnd.randint(90, 110))
        for key in (57, 60, 64):
            p.note(b0 + 1.75, 0, key, 70, 0.2)
    p.beats = 64
    return p


def dnb(rnd):
    p = Piece()
    p.tempi = [(0, 174.0)]
    p.program(1, 38)
    p.program(0, 89)  # warm pad
    for bar in range(24):
        b0 = bar * 4
        for k in (0, 2.5):
            p.note(b0 + k, DRUMS, KICK, rnd.randint(105, 120))
        for s in (1, 3):
            p.note(b0 + s, DRUMS, SNARE, rnd.randint(105, 120))
        for g in (1.75, 3.25):
            p.note(b0 + g, DRUMS, SNARE, rnd.randint(30, 50))
        for h in range(8):
            p.note(b0 + h * 0.5, DRUMS, HAT, rnd.randint(50, 80), 0.1)
        if bar % 2 == 0:
            p.note(b0, 1, 31, 110, 7.5)
            for key in (55, 58, 62):
                p.note(b0, 0, key, 55, 7.8)
    p.beats = 96
    return p


def waltz(rnd):
    p = Piece(meter=3)
    p.tempi = [(0, 180.0 * rnd.uniform(0.98, 1.02))]
    p.program(1, 32)
    p.program(0, 0)
    p.program(2, 48)  # strings
    roots = [43, 38, 43, 36, 38, 43]
    for bar in range(32):
        b0 = bar * 3
        root = roots[bar % len(roots)]
        p.note(b0, 1, root, rnd.randint(95, 110), 0.9)
        for beat in (1, 2):
            for key in (root + 24, root + 28, root + 31):
                p.note(b0 + beat, 0, key, rnd.randint(50, 65), 0.5)
        p.note(b0, 2, root + 36, rnd.randint(60, 80), 2.8)
    p.beats = 96
    return p


def reggae(rnd):
    p = Piece()
    p.tempi = [(0, 76.0 * rnd.uniform(0.98, 1.02))]
    p.program(0, 16)  # drawbar organ, held
    p.program(1, 33)
    p.program(2, 27)  # skank guitar
    for bar in range(12):
        b0 = bar * 4
        p.note(b0 + 2, DRUMS, KICK, 110)
        p.note(b0 + 2, DRUMS, RIM, 100)
        for h in range(8):
            p.note(b0 + h * 0.5, DRUMS, HAT, rnd.randint(45, 70), 0.1)
        for beat in range(4):
            for key in (60, 64, 67):
                p.note(b0 + beat + 0.5, 2, key, rnd.randint(70, 90), 0.15)
        for key in (48, 52, 55):
            p.note(b0, 0, key, 60, 3.9)
        for at, key in ((0, 36), (1.5, 43), (2.5, 40), (3, 38)):
            p.note(b0 + at, 1, key, rnd.randint(85, 100), 0.4)
    p.beats = 48
    return p


def piano(rnd):
    p = Piece()
    p.tempi = [(0, 72.0 * rnd.uniform(0.97, 1.03))]
    p.program(0, 0)
    scale = [48, 50, 52, 55, 57, 60, 62, 64, 67, 69, 72]
    for bar in range(12):
        b0 = bar * 4
        p.note(b0, 0, scale[rnd.randrange(4)] - 12, rnd.randint(40, 60), 3.5)
        for e in range(8):
            if rnd.random() < 0.8:
                p.note(b0 + e * 0.5 + human(rnd, 0.02), 0, rnd.choice(scale[3:]),
                       rnd.randint(25, 60), 0.5)
    p.beats = 48
    return p


def strings(rnd):
    p = Piece()
    p.tempi = [(0, 60.0)]
    p.program(0, 49)  # slow strings
    roots = [48, 53, 55, 50, 48, 45]
    for bar in range(8):
        root = roots[bar % len(roots)]
        for key in (root, root + 7, root + 12, root + 16):
            p.note(bar * 4 + human(rnd, 0.05), 0, key, rnd.randint(50, 70), 3.9)
    p.beats = 32
    return p


def tempo_change(rnd):
    p = rock(rnd, 100, bars=28)
    p.tempi = [(0, 100.0), (12 * 4 * DIVISION, 130.0)]
    return p


def ritardando(rnd):
    p = rock(rnd, 120, bars=20)
    p.tempi = [(0, 120.0)]
    for beat in range(64, 80):  # the last four bars slow to 90
        p.tempi.append((beat * DIVISION, 120.0 - 30.0 * (beat - 63) / 16))
    return p


def make(kind, variant):
    rnd = random.Random("%s-%s" % (kind, variant))
    makers = {
        "rock": lambda: rock(rnd, 120 * rnd.uniform(0.97, 1.03)),
        "funk": lambda: funk(rnd),
        "swing140": lambda: swing(rnd, 140),
        "swing200": lambda: swing(rnd, 200),
        "hiphop": lambda: hiphop(rnd),
        "house": lambda: house(rnd),
        "dnb": lambda: dnb(rnd),
        "waltz": lambda: waltz(rnd),
        "reggae": lambda: reggae(rnd),
        "piano": lambda: piano(rnd),
        "strings": lambda: strings(rnd),
        "tempo_change": lambda: tempo_change(rnd),
        "ritardando": lambda: ritardando(rnd),
        "rock_fills": lambda: rock(rnd, 129, fills=True),
    }
    return makers[kind]()


def render(mid, wav, soundfont):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "raw.wav")
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", "44100", "-F", raw,
                        soundfont, mid], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["sox", "-q", raw, "-c", "1", "-b", "16", "-r", "44100", wav,
                        "norm", "-1"], check=True)
        quiet = wav[:-4] + "-40dB.wav"
        subprocess.run(["sox", "-q", wav, quiet, "gain", "-40"], check=True)


def main():
    out = sys.argv[1]
    soundfont = None
    if len(sys.argv) > 3 and sys.argv[2] == "--render":
        soundfont = sys.argv[3]
    os.makedirs(out, exist_ok=True)
    for kind in KINDS:
        for variant in "AB":
            piece = make(kind, variant)
            name = os.path.join(out, "%s-%s" % (kind, variant))
            with open(name + ".mid", "wb") as f:
                f.write(piece.midi())
            truth = piece.truth()
            truth["has_beat"] = kind not in ("strings",)
            with open(name + ".truth.json", "w") as f:
                json.dump(truth, f)
            if soundfont and not os.path.exists(name + ".wav"):
                render(name + ".mid", name + ".wav", soundfont)
            print(name, len(truth["onsets"]), "onsets, tempo", round(truth["tempo"], 1))


if __name__ == "__main__":
    main()
