"""Names of bands and times as the pictures show them."""


def band_range(low, high):
    """22-65 Hz, 0.8-1.7 kHz, 11-16 kHz."""
    if high < 1000:
        return "%d-%d Hz" % (round(low), round(high))
    if high < 10000:
        return "%.1f-%.1f kHz" % (low / 1000.0, high / 1000.0)
    return "%d-%d kHz" % (round(low / 1000.0), round(high / 1000.0))


def band_names(levels):
    """One short name per band: its edges in Hz when the file gives them, else its number."""
    if levels.edges is None:
        return ["band %d" % (band + 1) for band in range(levels.bands)]
    return [band_range(low, high) for low, high in zip(levels.edges, levels.edges[1:])]


def seconds(value):
    """A time in seconds, 0.000 s, 83.417 s."""
    return "%.3f s" % value
