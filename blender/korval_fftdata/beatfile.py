"""Reader for the beat file of `korval --beats=FILE`.

Layout: comment lines that start with "#" first ("# korval beats: FRAME SECONDS BAR BEAT",
"# tempo BPM", "# meter N", "# fps RATE"), then one line per beat, "FRAME SECONDS BAR
BEAT": the frame that holds the beat (counted from 1, as the data file's records), its
time in seconds, its bar from 1 and its place in the bar from 1 (1 starts the bar).
Without a beat the file holds its comment lines alone, "# tempo 0.0" and "# meter 0".

Plain Python, no Blender.
"""

import collections
import re

try:
    from .onsetfile import parse_rate, _shown
except ImportError:  # outside the package, as the tests read it
    from onsetfile import parse_rate, _shown

# The beat file of a one-step import, in its run's folder.
BEAT_NAME = "beats.txt"
HEAD = "# korval beats: FRAME SECONDS BAR BEAT"

_COUNT = re.compile(r"\d+\Z")
_DECIMAL = re.compile(r"\d+(?:\.\d*)?\Z")


class BeatFileError(ValueError):
    """A file that cannot be read as beats; `line` is 1-based."""

    def __init__(self, line, message):
        super().__init__("line %d: %s" % (line, message))
        self.line = line


# One beat: its frame, its time in seconds, its bar and its place in the bar.
Beat = collections.namedtuple("Beat", ("frame", "seconds", "bar", "beat"))


class BeatFile:
    """tempo -- beats per minute (0.0 without a beat); meter -- beats to the bar (0
    without a beat); rate -- the frame rate of its frames as a Fraction, or None;
    beats -- the Beats in file order."""

    def __init__(self, tempo, meter, rate, beats):
        self.tempo = tempo
        self.meter = meter
        self.rate = rate
        self.beats = beats

    def bar_starts(self):
        """The Beats that start a bar (beat 1), in order."""
        return [beat for beat in self.beats if beat.beat == 1]


def _comment(words, number, found):
    def wrong(expected):
        return BeatFileError(number, "expected '%s', found %s"
                             % (expected, _shown("# " + " ".join(words))))
    if words[:1] == ["tempo"]:
        if len(words) != 2 or not _DECIMAL.match(words[1]):
            raise wrong("# tempo BPM")
        found["tempo"] = float(words[1])
    elif words[:1] == ["meter"]:
        if len(words) != 2 or not _COUNT.match(words[1]):
            raise wrong("# meter N")
        found["meter"] = int(words[1])
    elif words[:1] == ["fps"]:
        rate = parse_rate(words[1]) if len(words) == 2 else None
        if rate is None:
            raise wrong("# fps RATE")
        found["rate"] = rate
    elif words[:2] == ["korval", "beats:"]:
        found["head"] = True


def _beat(tokens, number, meter):
    if len(tokens) != 4:
        raise BeatFileError(number, "expected FRAME SECONDS BAR BEAT, found %s"
                            % _shown(" ".join(tokens)))
    frame, seconds, bar, beat = tokens
    if not _COUNT.match(frame) or int(frame) < 1:
        raise BeatFileError(number, "frame %s is not a frame number (1, 2, 3, ...)"
                            % _shown(frame))
    if not _DECIMAL.match(seconds):
        raise BeatFileError(number, "time %s is not a number of seconds" % _shown(seconds))
    if not _COUNT.match(bar) or int(bar) < 1:
        raise BeatFileError(number, "bar %s is not a bar number (1, 2, 3, ...)" % _shown(bar))
    if not _COUNT.match(beat) or not 1 <= int(beat) <= max(meter, 1):
        raise BeatFileError(number, "beat %s is not a beat of a bar of %d" % (_shown(beat),
                                                                                meter))
    return Beat(int(frame), float(seconds), int(bar), int(beat))


def parse(text):
    """Parse the text of a beat file; raises BeatFileError naming the line."""
    found = {"tempo": None, "meter": None, "rate": None, "head": False}
    beats = []
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if not stripped:
            continue
        if not found["head"] and not stripped.startswith("# korval beats:"):
            raise BeatFileError(number, "expected '%s', found %s: this is no beat file of "
                                "korval --beats" % (HEAD, _shown(stripped)))
        if stripped.startswith("#"):
            _comment(stripped[1:].split(), number, found)
            continue
        if found["meter"] is None:
            raise BeatFileError(number, "a beat before the line '# meter N'")
        beats.append(_beat(stripped.split(), number, found["meter"]))
    if not found["head"]:
        raise BeatFileError(1, "expected '%s', found an empty file" % HEAD)
    return BeatFile(found["tempo"] if found["tempo"] is not None else 0.0,
                    found["meter"] or 0, found["rate"], beats)


def read(path):
    """Read and parse a beat file; raises OSError or BeatFileError."""
    with open(path, "rb") as stream:
        raw = stream.read()
    return parse(raw.decode("latin-1"))
