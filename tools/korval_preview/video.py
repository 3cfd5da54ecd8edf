"""A data file as a video: one picture of the bars per record at the file's rate, the song
beside them, encoded by the ffmpeg program."""
import shutil
import subprocess
import sys
import tempfile

from . import PreviewError
from .band_labels import band_names, seconds
from .frame_rates import rate_text
from .staged import staged

WIDTH, HEIGHT, DPI = 960, 540, 96


class Progress:
    """One line on standard error for songs of more than PROGRESS_FRAMES records: rewritten
    in place on a terminal, else a line at every tenth."""

    PROGRESS_FRAMES = 250

    def __init__(self, total, stream=sys.stderr):
        self.total, self.stream, self.shown = total, stream, -1
        self.live = total > self.PROGRESS_FRAMES
        self.terminal = self.live and stream.isatty()

    def frame(self, done):
        if not self.live:
            return
        step = done * (100 if self.terminal else 10) // self.total
        if step == self.shown:
            return
        self.shown = step
        line = "korval-preview: frame %d of %d (%d %%)" % (done, self.total, done * 100 // self.total)
        if self.terminal:
            self.stream.write("\r" + line + ("\n" if done == self.total else ""))
        else:
            self.stream.write(line + "\n")
        self.stream.flush()


def _encoder(ffmpeg):
    listing = subprocess.run([ffmpeg, "-hide_banner", "-encoders"], capture_output=True,
                             text=True, timeout=60).stdout
    if " libx264 " in listing:
        return ["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"]
    return ["-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"]


def _ffmpeg_command(ffmpeg, levels, song, out_path):
    rate = "%d/%d" % (levels.rate.numerator, levels.rate.denominator)
    command = [ffmpeg, "-hide_banner", "-loglevel", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", "%dx%d" % (WIDTH, HEIGHT),
               "-framerate", rate, "-i", "-"]
    if song is not None:
        if levels.offset > 0:
            command += ["-ss", "%.6f" % levels.offset]
        elif levels.offset < 0:
            command += ["-itsoffset", "%.6f" % -levels.offset]
        command += ["-i", song, "-map", "0:v:0", "-map", "1:a:0", "-c:a", "aac", "-b:a", "192k"]
    return command + _encoder(ffmpeg) + ["-r", rate, "-f", "mp4", out_path]


class BarsFigure:
    """The picture of one record: a bar per band, named in Hz, the time in seconds."""

    def __init__(self, levels, name):
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        self.plt, self.levels, self.name = plt, levels, name
        self.figure = plt.figure(figsize=(WIDTH / DPI, HEIGHT / DPI), dpi=DPI)
        self.axes = self.figure.add_axes([0.08, 0.27, 0.9, 0.62])
        bands = levels.bands
        low = min(0, min(min(row) for row in levels.rows))
        high = max(max(row) for row in levels.rows)
        self.bars = self.axes.bar(range(bands), levels.rows[0], width=0.8, color="#e8743b")
        self.axes.set_ylim(low, high if high > low else low + 1)
        self.axes.set_xlim(-0.6, bands - 0.4)
        self.axes.set_ylabel("band value")
        names = band_names(levels)
        step = max(1, bands // 32)
        self.axes.set_xticks(range(0, bands, step))
        self.axes.set_xticklabels(names[::step], rotation=90, fontsize=8 if bands > 16 else 9)
        self.axes.set_xlabel("band (Hz)" if levels.edges is not None else
                             "band (the text form names no Hz)")
        self.caption = self.figure.text(0.08, 0.93, "", fontsize=13, family="monospace")
        # The axes, ticks and names are drawn once; each record draws only its bars and caption.
        for artist in list(self.bars) + [self.caption]:
            artist.set_animated(True)
        self.figure.canvas.draw()
        self.background = self.figure.canvas.copy_from_bbox(self.figure.bbox)

    def rgba(self, index):
        row = self.levels.rows[index]
        for bar, value in zip(self.bars, row):
            bar.set_height(value)
        start = index / self.levels.rate
        self.caption.set_text("%s   %s fps   t = %s   frame %d of %d" % (
            self.name, rate_text(self.levels.rate), seconds(float(start)), index + 1,
            len(self.levels.rows)))
        canvas = self.figure.canvas
        canvas.restore_region(self.background)
        for bar in self.bars:
            self.axes.draw_artist(bar)
        self.figure.draw_artist(self.caption)
        return bytes(canvas.buffer_rgba())

    def close(self):
        self.plt.close(self.figure)


def write_video(levels, name, out_path, song):
    """Writes out_path whole or not at all."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        raise PreviewError("--video needs the ffmpeg program (Debian: apt-get install ffmpeg)")
    with staged(out_path) as part, tempfile.TemporaryFile() as errors:
        figure = BarsFigure(levels, name)
        encoder = subprocess.Popen(_ffmpeg_command(ffmpeg, levels, song, part),
                                   stdin=subprocess.PIPE, stderr=errors)
        try:
            _feed(encoder, figure, len(levels.rows))
            status = encoder.wait()
        finally:
            figure.close()
            if encoder.poll() is None:
                encoder.kill()
                encoder.wait()
        if status != 0:
            errors.seek(0)
            said = errors.read().decode("utf-8", "replace").strip().splitlines()
            raise PreviewError("ffmpeg could not write %s (status %d)%s" % (
                out_path, status, ": " + said[-1] if said else ""))


def _feed(encoder, figure, records):
    """Hands ffmpeg a picture per record; one that stops reading has said why on its
    standard error."""
    progress = Progress(records)
    try:
        for index in range(records):
            encoder.stdin.write(figure.rgba(index))
            progress.frame(index + 1)
        encoder.stdin.close()
    except BrokenPipeError:
        pass
