"""Frame rates as exact ratios: from the forms korval's --fps takes, and from a CSV's times."""
from fractions import Fraction

NTSC = Fraction(30000, 1001)


def parse_rate(text):
    """A decimal (24, 29.97) or a ratio (30000/1001) from 1 to 1000 fps, as a Fraction.
    Raises ValueError for anything else."""
    parts = text.split("/")
    if len(parts) > 2 or not all(p and all(c.isdigit() or c == "." for c in p) for p in parts):
        raise ValueError("not a frame rate: %r" % text)
    try:
        numerator = Fraction(parts[0])
        denominator = Fraction(parts[1]) if len(parts) == 2 else Fraction(1)
    except ValueError:
        raise ValueError("not a frame rate: %r" % text) from None
    if denominator == 0:
        raise ValueError("not a frame rate: %r" % text)
    rate = numerator / denominator
    if not 1 <= rate <= 1000:
        raise ValueError("frame rate %s outside 1 to 1000 fps" % text)
    return rate


def rate_of_times(frames_before, seconds):
    """The rate at which frame frames_before + 1 starts at `seconds` (a CSV's time_s, the
    double nearest (f - 1) / fps): the simplest ratio that gives that double back."""
    if frames_before <= 0 or seconds <= 0:
        return None
    estimate = Fraction(frames_before) / Fraction(seconds)
    for limit in (1, 10, 100, 1000, 1001, 10000, 100000):
        rate = estimate.limit_denominator(limit)
        if float(frames_before / rate) == seconds:
            return rate
    return None


def rate_text(rate):
    """24, 23.976 (2997/125), or for a ratio no short decimal gives, 30000/1001 (29.97)."""
    if rate.denominator == 1:
        return str(rate.numerator)
    for digits in range(1, 4):
        if round(rate, digits) == rate:
            return ("%." + str(digits) + "f") % float(rate)
    return "%d/%d (%g)" % (rate.numerator, rate.denominator, round(float(rate), 3))
