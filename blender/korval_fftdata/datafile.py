"""Reader for the band level file FFTDATA.rtf.

Layout: an empty line; a header line holding the frame count; then one
record per video frame: the label (1, 2, 3, ...), a blank and a tab, and one
value per band, each followed by a blank.  Lines end in LF or CR LF.
Numbers are %g-style ("37", "-3", "1e+006").

Plain Python, no Blender: the add-on and the preview tool share it.
"""

import math
import re
import warnings

_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\Z")
_COUNT = re.compile(r"\d+\Z")


class FftDataError(ValueError):
    """A file that cannot be read as band level data; `line` is 1-based."""

    def __init__(self, line, message):
        super().__init__("line %d: %s" % (line, message))
        self.line = line


class FftData:
    """The contents of one data file.

    frame_count -- the number in the header line
    labels      -- the frame label of each record, in file order
    rows        -- rows[i] holds the band values of record i, band 1 first
    """

    def __init__(self, frame_count, labels, rows):
        self.frame_count = frame_count
        self.labels = labels
        self.rows = rows

    @property
    def band_count(self):
        return len(self.rows[0]) if self.rows else 0


class IncompleteLastLine(UserWarning):
    """The last line had no line end and was left out: a run was still writing it, or was
    killed while it did."""


def _shown(text, limit=40):
    text = text if len(text) <= limit else text[:limit] + "..."
    return repr(text)


def _number(token, line, what):
    if not _NUMBER.match(token):
        raise FftDataError(line, "%s %s is not a number" % (what, _shown(token)))
    value = float(token)
    if not math.isfinite(value):
        raise FftDataError(line, "%s %s is out of range" % (what, _shown(token)))
    return value


def _band_values(tokens, line):
    """The numbers of a record after its label; the message names the first bad one."""
    if all(map(_NUMBER.match, tokens)):  # the common case, without a call per number
        values = list(map(float, tokens))
        if all(map(math.isfinite, values)):
            return values
    return [_number(token, line, "band value %d" % band)
            for band, token in enumerate(tokens, start=1)]


# Characters of records that hold numbers only: no "inf", "nan" or "_" that float()
# would take but the file format has not.
_NUMERIC_TEXT = str.maketrans("", "", "0123456789.+-eE \t\r\n")


def _plain_records(lines):
    """(labels, rows) of records 1, 2, 3, ... that are all well formed, in a few passes
    over the whole text instead of one per number; None where any record needs a closer
    look (the line-by-line parse then names the fault)."""
    if not lines:
        return None
    text = "\n".join(lines)
    if text.translate(_NUMERIC_TEXT):
        return None
    width = len(lines[0].split())
    if width < 2 or any(len(line.split()) != width for line in lines):
        return None
    try:
        numbers = list(map(float, text.split()))
    except ValueError:
        return None
    labels = list(range(1, len(lines) + 1))
    if numbers[0::width] != labels or not all(map(math.isfinite, numbers)):
        return None
    rows = [numbers[start + 1:start + width] for start in range(0, len(numbers), width)]
    return labels, rows


def _as_written(label):
    """A label as the writer prints it: rounded to 6 significant digits."""
    return float("%.6g" % label)


def parse(text):
    """Parse the text of a data file; raises FftDataError naming the line."""
    lines = text.split("\n")
    ends_with_line_end = lines[-1] == ""
    if ends_with_line_end:
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    # A run writes whole lines: a last line without its line end is one still being written,
    # or cut short by a killed run. It is left out, with a warning.
    if not ends_with_line_end and len(lines) >= 2 and lines[-1].strip() != "":
        if len(lines) == 2:
            raise FftDataError(
                2, "the header line is incomplete (is the file still being written?)")
        warnings.warn(IncompleteLastLine(
            "line %d has no line end and is left out (a run still writing the file, "
            "or one that was killed)" % len(lines)), stacklevel=2)
        lines.pop()
    # Blank lines after the last record are harmless (editors add them).
    while len(lines) > 2 and lines[-1].strip() == "":
        lines.pop()

    if not lines:
        raise FftDataError(1, "the file is empty")
    if lines[0].strip() != "":
        raise FftDataError(1, "expected an empty line, found %s" % _shown(lines[0]))
    if len(lines) < 2:
        raise FftDataError(
            2, "no header line with the frame count (the run that wrote "
               "this file could not read its audio file)")
    header = lines[1].strip()
    if not _COUNT.match(header):
        raise FftDataError(
            2, "expected the frame count, found %s" % _shown(lines[1]))
    frame_count = int(header)

    plain = _plain_records(lines[2:])
    if plain is not None:
        return FftData(frame_count, *plain)
    labels = []
    rows = []
    for index in range(2, len(lines)):
        number = index + 1
        tokens = lines[index].split()
        if not tokens:
            raise FftDataError(number, "empty line among the records")
        expected = len(labels) + 1
        label = _number(tokens[0], number, "label")
        if label != expected and label != _as_written(expected):
            raise FftDataError(
                number, "label %s where label %d was expected"
                % (tokens[0], expected))
        values = _band_values(tokens[1:], number)
        if rows and len(values) != len(rows[0]):
            raise FftDataError(
                number, "%d band values where line 3 has %d"
                % (len(values), len(rows[0])))
        if not values:
            raise FftDataError(number, "label %s has no band values" % tokens[0])
        labels.append(expected)
        rows.append(values)
    return FftData(frame_count, labels, rows)


def read(path):
    """Read and parse a data file; raises OSError or FftDataError."""
    with open(path, "rb") as stream:
        raw = stream.read()
    # Bytes outside ASCII cannot form numbers; latin-1 keeps them visible
    # so that the parser can name the line that holds them.
    return parse(raw.decode("latin-1"))
