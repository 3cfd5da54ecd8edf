"""A data file as one picture: bands from bottom to top, frames from left to right."""
from .band_labels import band_names
from .staged import staged


def draw_picture(levels, out_path, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    records, bands, fps = len(levels.rows), levels.bands, float(levels.rate)
    grid = [[row[band] for row in levels.rows] for band in range(bands)]
    low = min(min(row) for row in levels.rows)
    high = max(max(row) for row in levels.rows)
    figure, axes = plt.subplots(figsize=(12, 5), dpi=100, constrained_layout=True)
    image = axes.imshow(grid, origin="lower", aspect="auto", interpolation="nearest",
                        cmap="magma", vmin=low, vmax=high if high > low else low + 1,
                        extent=(0.0, records / fps, 0.5, bands + 0.5))
    axes.set_xlabel("time (s)")
    step = max(1, bands // 8)
    ticks = [1] + list(range(step, bands + 1, step)) if step > 1 else list(range(1, bands + 1))
    axes.set_yticks(ticks)
    if levels.edges is not None:
        names = band_names(levels)
        axes.set_yticklabels(["%d: %s" % (band, names[band - 1]) for band in ticks])
        axes.set_ylabel("band: its edges in Hz")
    else:
        axes.set_ylabel("band (1 = lowest frequencies; the text form names no Hz)")
    frames_axis = axes.secondary_xaxis("top", functions=(lambda s: s * fps, lambda f: f / fps))
    frames_axis.set_xlabel("video frame")
    bar = figure.colorbar(image, ax=axes, pad=0.01)
    bar.set_label("band value")
    axes.set_title(title)
    try:
        with staged(out_path) as part:
            figure.savefig(part, format="png")
    finally:
        plt.close(figure)

