"""The three forms of korval's data file read into one shape: the records, the frame rate
when the file says it, the bands' edges in Hz when the file names them."""
import csv
import json
import re
import warnings
from fractions import Fraction

from . import PreviewError
from .frame_rates import rate_of_times

import datafile  # the Blender add-on's reader of the text form

_BAND_COLUMN = re.compile(r"(ch1_)?band_(\d+)_(\d+)_(\d+)hz\Z")


class Levels:
    """rows[i]: the band values of record i (frame i + 1), band 1 first; rate: a Fraction,
    or None when the file does not say; edges: bands + 1 edges in Hz, or None; offset: the
    seconds into the song where frame 1 starts (a JSON run with --skip); notes: what the
    reader had to leave out or choose."""

    def __init__(self, form, rows, rate=None, edges=None, offset=0.0, notes=()):
        self.form, self.rows, self.rate, self.edges = form, rows, rate, edges
        self.offset, self.notes = offset, list(notes)

    @property
    def bands(self):
        return len(self.rows[0]) if self.rows else 0


def read_levels(path):
    """The Levels of a text, CSV or JSON file, told apart by their first bytes. Raises
    OSError when the file cannot be read, PreviewError when it is not a data file."""
    with open(path, "rb") as stream:
        head = stream.read(64).lstrip()
    if head.startswith(b"{"):
        levels = _read_json(path)
    elif head.startswith(b"frame,"):
        levels = _read_csv(path)
    else:
        levels = _read_text(path)
    if not levels.rows:
        raise PreviewError("holds no records")
    return levels


def _read_text(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", datafile.IncompleteLastLine)
        try:
            data = datafile.read(path)
        except datafile.FftDataError as error:
            raise PreviewError(str(error)) from None
    return Levels("text", data.rows, notes=[str(w.message) for w in caught])


def _whole(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _read_json(path):
    try:
        with open(path, encoding="utf-8") as stream:
            run = json.load(stream)
    except (UnicodeDecodeError, ValueError) as error:
        raise PreviewError("not JSON: %s" % error) from None
    if not isinstance(run, dict) or not isinstance(run.get("records"), list):
        raise PreviewError("not a korval JSON document: it has no \"records\"")
    rate = run.get("frame_rate")
    try:
        rate = Fraction(int(rate["num"]), int(rate["den"]))
    except (TypeError, KeyError, ValueError, ZeroDivisionError):
        raise PreviewError("its \"frame_rate\" holds no num and den") from None
    rows, notes = run["records"], []
    if rows and rows[0] and isinstance(rows[0][0], list):
        notes.append("it holds a record per channel: showing channel 1")
        rows = [record[0] for record in rows]
    for number, row in enumerate(rows, start=1):
        if not isinstance(row, list) or not row or not all(map(_whole, row)) or \
                len(row) != len(rows[0]):
            raise PreviewError("record %d is not a list of %d numbers" % (number, len(rows[0])))
    edges = run.get("band_edges_hz")
    if not (isinstance(edges, list) and rows and len(edges) == len(rows[0]) + 1
            and all(map(_whole, edges))):
        edges = None
    offset = 0.0
    if _whole(run.get("skip_samples")) and _whole(run.get("sample_rate")) and run["sample_rate"]:
        offset = run["skip_samples"] / run["sample_rate"]
    return Levels("json", rows, rate, edges, offset, notes)


def _read_csv(path):
    with open(path, newline="", encoding="ascii", errors="replace") as stream:
        text = stream.read()
    notes = []
    if not text.endswith("\n"):
        text = text[:text.rfind("\n") + 1]
        notes.append("its last line has no line end; left out")
    table = list(csv.reader(text.splitlines()))
    if not table:
        raise PreviewError("holds no records")
    header, lines = table[0], table[1:]
    columns = [(i, _BAND_COLUMN.match(name)) for i, name in enumerate(header)]
    columns = [(i, match) for i, match in columns if match]
    if any(match.group(1) for _, match in columns):
        notes.append("it holds bands per channel: showing channel 1")
        columns = [(i, match) for i, match in columns if match.group(1)]
    if not columns or "time_s" not in header:
        raise PreviewError("not a korval CSV file: no time_s and band_N_LO_HIhz columns")
    time_column = header.index("time_s")
    rows, times = [], []
    for number, line in enumerate(lines, start=2):
        if not line:
            continue
        try:
            rows.append([float(line[i]) for i, _ in columns])
            times.append(float(line[time_column]))
        except (IndexError, ValueError):
            raise PreviewError("line %d is not a row of numbers" % number) from None
    edges = [float(match.group(3)) for _, match in columns] + [float(columns[-1][1].group(4))]
    rate = rate_of_times(len(times) - 1, times[-1]) if len(times) > 1 else None
    return Levels("csv", rows, rate, edges, notes=notes)
