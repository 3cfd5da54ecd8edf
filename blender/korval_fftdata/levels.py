"""Turns band values into animation levels: band choice, smoothing,
normalisation and scale.  Plain Python, no Blender.

A series is a list of floats, one per record (video frame).
"""

import re

NORMALISE_OFF = "OFF"
NORMALISE_PER_BAND = "PER_BAND"
NORMALISE_ALL = "ALL"

# Frames per second of the two timings, as Blender's (fps, fps_base) pairs.
TIMINGS = {"PAL": (25, 1.0), "NTSC": (30, 1.001)}


def frames_per_second(fps, fps_base):
    return fps / fps_base

_RANGE = re.compile(r"(\d+)(?:\s*-\s*(\d+))?\Z")


def parse_band_selection(text, band_count):
    """Band numbers (1-based, ascending, no repeats) from text such as
    "1-8, 12, 20-24"; an empty text or "all" selects every band.
    Raises ValueError with a message for the user."""
    text = text.strip()
    if text == "" or text.lower() == "all":
        return list(range(1, band_count + 1))
    chosen = set()
    for part in text.split(","):
        part = part.strip()
        match = _RANGE.match(part)
        if not match:
            raise ValueError(
                "band selection %r: expected numbers or ranges such as "
                "1-8, 12" % part)
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else first
        if first > last:
            raise ValueError("band selection %r: range runs backwards" % part)
        if first < 1 or last > band_count:
            raise ValueError(
                "band selection %r: the file has bands 1 to %d"
                % (part, band_count))
        chosen.update(range(first, last + 1))
    return sorted(chosen)


def octave_groups(band_count):
    """Linear bands combined by octaves: lists of band numbers, lowest first.

    Band b (1-based) of a linear split ends at b times the band width, so bands
    2**k to 2**(k+1) - 1 span one octave: 1; 2-3; 4-7; 8-15; ...  A last octave
    that holds less than half of its bands joins the octave below.
    """
    groups = []
    first = 1
    while first <= band_count:
        last = min(2 * first - 1, band_count)
        groups.append(list(range(first, last + 1)))
        first *= 2
    if len(groups) > 1:
        top = groups[-1]
        full = top[0]  # an octave starting at band 2**k holds 2**k bands
        if 2 * len(top) < full:
            groups[-2].extend(groups.pop())
    return groups


def group_octaves(data):
    """An FftData whose bands are the means of the octave groups of `data`'s bands."""
    groups = octave_groups(data.band_count)
    rows = [[sum(row[band - 1] for band in group) / len(group) for group in groups]
            for row in data.rows]
    grouped = type(data)(data.frame_count, list(data.labels), rows)
    return grouped, groups


def smooth(series, attack, release):
    """Attack/release follower, times in frames.

    Each frame the level moves 1 / (1 + attack) of the way up towards a
    louder value, or 1 / (1 + release) of the way down towards a quieter
    one; 0 follows at once.  The first frame starts at its own value.
    """
    if attack < 0 or release < 0:
        raise ValueError("attack and release must not be negative")
    rise = 1.0 / (1.0 + attack)
    fall = 1.0 / (1.0 + release)
    out = []
    keep = out.append
    level = series[0] if series else 0.0
    for value in series:
        if value > level:
            level += (value - level) * rise
        else:
            level += (value - level) * fall
        keep(level)
    return out


def _stretch(series, low, high):
    if high == low:
        return [0.0] * len(series)
    span = high - low
    return [(value - low) / span for value in series]


def normalise(series_list, mode):
    """Map levels to 0..1: lowest value to 0, highest to 1, taken per band
    or over all bands; a constant band becomes 0.  OFF returns copies."""
    if mode == NORMALISE_OFF:
        return [list(series) for series in series_list]
    if mode == NORMALISE_PER_BAND:
        return [_stretch(series, min(series), max(series)) if series else []
                for series in series_list]
    if mode == NORMALISE_ALL:
        values = [value for series in series_list for value in series]
        if not values:
            return [[] for _ in series_list]
        low, high = min(values), max(values)
        return [_stretch(series, low, high) for series in series_list]
    raise ValueError("unknown normalisation %r" % (mode,))


def process(data, bands, normalisation=NORMALISE_PER_BAND, attack=0.0,
            release=0.0, scale=1.0):
    """Levels of the chosen bands of an FftData, in the order of `bands`:
    smoothed, then normalised, then multiplied by `scale`."""
    columns = list(zip(*data.rows))  # band 1 first, in one pass
    smoothed = [smooth(columns[number - 1] if columns else [], attack, release)
                for number in bands]
    normalised = normalise(smoothed, normalisation)
    if scale == 1.0:
        return normalised
    return [[value * scale for value in series] for series in normalised]


def scene_frame(label, offset):
    """The scene frame of a record: label 1 lands on frame 1 + offset."""
    return label + offset
