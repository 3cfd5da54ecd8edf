"""Reader for the onset file of `korval --onsets=FILE`, and the pulse keyed from it.

Layout: comment lines that start with "#" first (among them "# tempo BPM" and
"# fps RATE"), then one line per onset, "FRAME SECONDS STRENGTH": the frame that holds
the onset (counted from 1, as the data file's records), its time in seconds and a
strength from 0 to 1.  Lines end in LF or CR LF.

Plain Python, no Blender.  Whether a program writes onset files, its --version says
(capabilities.py).
"""

import collections
import fractions
import math
import re

# The onset file of a one-step import, in its run's folder (the run's working folder).
ONSET_NAME = "onsets.txt"
# Frames a pulse takes to fall from 1 on its onset's frame to 0.
PULSE_FRAMES = 4

_FRAME = re.compile(r"\d+\Z")
_DECIMAL = re.compile(r"\d+(?:\.\d*)?\Z")
_RATE = re.compile(r"(\d+(?:\.\d*)?)(?:/(\d+))?\Z")


class OnsetFileError(ValueError):
    """A file that cannot be read as onsets; `line` is 1-based."""

    def __init__(self, line, message):
        super().__init__("line %d: %s" % (line, message))
        self.line = line


# One onset: its frame, its time in seconds and its strength.
Onset = collections.namedtuple("Onset", ("frame", "seconds", "strength"))


class OnsetFile:
    """tempo -- beats per minute, 0.0 where the run found no beat, None when the file
    names none; rate -- the frame rate of its frames as a Fraction, or None;
    onsets -- the Onsets in file order."""

    def __init__(self, tempo, rate, onsets):
        self.tempo = tempo
        self.rate = rate
        self.onsets = onsets


def _shown(text, limit=40):
    text = text if len(text) <= limit else text[:limit] + "..."
    return repr(text)


def parse_rate(text):
    """A frame rate as the program writes it ("24", "23.976", "30000/1001") as a
    Fraction, or None when it is none."""
    match = _RATE.match(text)
    if not match or (match.group(2) and "." in match.group(1)):
        return None
    rate = fractions.Fraction(match.group(1))
    if match.group(2):
        if int(match.group(2)) == 0:
            return None
        rate /= int(match.group(2))
    return rate if rate > 0 else None


def _comment(words, number, found):
    if words[:1] == ["tempo"]:
        if len(words) != 2 or not _DECIMAL.match(words[1]):
            raise OnsetFileError(number, "expected '# tempo BPM', found %s"
                                 % _shown("# " + " ".join(words)))
        found["tempo"] = float(words[1])
    elif words[:1] == ["fps"]:
        rate = parse_rate(words[1]) if len(words) == 2 else None
        if rate is None:
            raise OnsetFileError(number, "expected '# fps RATE', found %s"
                                 % _shown("# " + " ".join(words)))
        found["rate"] = rate


def _onset(tokens, number):
    if len(tokens) != 3:
        raise OnsetFileError(number, "expected FRAME SECONDS STRENGTH, found %s"
                             % _shown(" ".join(tokens)))
    frame, seconds, strength = tokens
    if not _FRAME.match(frame) or int(frame) < 1:
        raise OnsetFileError(number, "frame %s is not a frame number (1, 2, 3, ...)"
                             % _shown(frame))
    if not _DECIMAL.match(seconds):
        raise OnsetFileError(number, "time %s is not a number of seconds" % _shown(seconds))
    if not _DECIMAL.match(strength) or not 0.0 <= float(strength) <= 1.0:
        raise OnsetFileError(number, "strength %s is not a number from 0 to 1"
                             % _shown(strength))
    return Onset(int(frame), float(seconds), float(strength))


def parse(text):
    """Parse the text of an onset file; raises OnsetFileError naming the line."""
    found = {"tempo": None, "rate": None}
    onsets = []
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if not stripped:
            continue
        if stripped.startswith("#"):
            _comment(stripped[1:].split(), number, found)
            continue
        onsets.append(_onset(stripped.split(), number))
    if found["tempo"] is None and not onsets:
        raise OnsetFileError(1, "no '# tempo' line and no onsets: this is no onset file "
                             "of korval --onsets")
    return OnsetFile(found["tempo"], found["rate"], onsets)


def read(path):
    """Read and parse an onset file; raises OSError or OnsetFileError."""
    with open(path, "rb") as stream:
        raw = stream.read()
    return parse(raw.decode("latin-1"))


def same_rate(a, b):
    """Whether two frame rates count the same frames: the file writes 23.976 and 29.97
    for 24000/1001 and 30000/1001."""
    return abs(a - b) <= 0.0005 * b


def pulse_keys(frames, length=PULSE_FRAMES, heights=None):
    """Keys (frame, value) of a pulse on each of `frames`: `heights[i]` (1 without
    heights) on frame i, falling in a straight line to 0 `length` frames later, 0
    before; where pulses overlap the higher one counts.  Only the keys that bend the
    line are given: a linear F-curve through them is the pulse on every frame."""
    if heights is None:
        heights = [1.0] * len(frames)
    peaks = {}
    for frame, height in zip(frames, heights):
        peaks[frame] = max(peaks.get(frame, 0.0), height)
    if not peaks:
        return []
    level = {}
    for frame, height in peaks.items():
        for step in range(length + 1):
            value = height * (length - step) / length
            if value > level.get(frame + step, 0.0):
                level[frame + step] = value
    first, last = min(peaks) - 1, max(peaks) + length
    values = [level.get(frame, 0.0) for frame in range(first, last + 1)]
    keys = []
    for index, value in enumerate(values):
        if 0 < index < len(values) - 1:
            before, after = values[index - 1], values[index + 1]
            if math.isclose(2.0 * value, before + after, abs_tol=1e-12):
                continue  # on the line between its neighbours
        keys.append((first + index, value))
    return keys
