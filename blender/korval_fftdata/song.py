"""From a song to a data file: the program reads the song itself where it says it can
(capabilities.py); Blender decodes the rest (decode_song.py, in a Blender of its own).
Plain Python, no Blender.
"""

import fractions
import os
import shutil
import subprocess
import tempfile

try:
    from . import levels
    from .song_head import is_wave, song_format
except ImportError:  # loaded on its own, outside the add-on (the Python tests)
    import levels
    from song_head import is_wave, song_format

WAVE_NAME = "audio.wav"
DATA_NAME = "FFTDATA.rtf"
CONSOLE_NAME = "console.txt"

# Second number of a run: the band count.
BAND_CODES = {8: 0, 16: 1, 32: 2, 64: 3}
# Classic levels and the first number (scale) that selects them.
CLASSIC_SCALES = {"POWER": 0, "AMPLITUDE": 1, "DECIBELS": 2}


class SongError(Exception):
    """A song that cannot be turned into a data file; the text is for the user."""


def find_program(configured):
    """The program's path: `configured` when set, else `korval` on PATH; or None."""
    if configured:
        path = os.path.abspath(os.path.expanduser(configured))
        return path if os.path.isfile(path) and os.access(path, os.X_OK) else None
    return shutil.which("korval")


def scene_rate(fps, fps_base):
    """A scene's frame rate as an exact fraction: 30 / 1.001 is 30000/1001."""
    base = fractions.Fraction(fps_base).limit_denominator(10000)
    return fractions.Fraction(fps) / base


def rate_text(rate):
    return str(rate.numerator) if rate.denominator == 1 else "%d/%d" % (
        rate.numerator, rate.denominator)


# The program's timings (third number 0 and 1) as exact frame rates.
PAL_RATE = scene_rate(*levels.TIMINGS["PAL"])
NTSC_RATE = scene_rate(*levels.TIMINGS["NTSC"])


def timing_of(rate):
    """The data file import's timing for a run at `rate`."""
    return {PAL_RATE: "PAL", NTSC_RATE: "NTSC"}.get(rate, "SCENE")


def nearest_classic_timing(rate):
    """Third number and rate of the program's timing nearest to `rate`."""
    if abs(rate - PAL_RATE) <= abs(rate - NTSC_RATE):
        return 0, PAL_RATE
    return 1, NTSC_RATE


def check_song(path):
    """Raises SongError, for the user, when `path` is no file a song can be read from."""
    name = os.path.basename(path) or path
    if os.path.isdir(path):
        raise SongError("%s is a folder: choose a song file in it" % path)
    if not os.path.isfile(path):
        raise SongError("Cannot find the song %s: it has been moved or deleted" % path)
    try:
        with open(path, "rb"):
            pass
    except OSError as error:
        raise SongError("Cannot read the song %s: %s" % (name, error.strerror or error)) from error


class Settings:
    """What the run is asked for: levels MUSIC or a classic scale, bands, feedback
    (the fourth number, 0 to 9), and the frame rate as a Fraction."""

    def __init__(self, levels, bands, feedback, rate):
        self.levels = levels
        self.bands = bands
        self.feedback = feedback
        self.rate = rate


def arguments(settings, with_options):
    """The command line after the program's name, and the frame rate it gives.

    Classic levels at 25 or 30000/1001 fps need no options (the classic run); other
    rates take --fps when the program knows it, else the nearest classic timing.
    """
    numbers = [str(CLASSIC_SCALES.get(settings.levels, 1)), str(BAND_CODES[settings.bands]),
               "0", str(settings.feedback)]
    classic = settings.levels != "MUSIC"
    if classic and settings.rate in (PAL_RATE, NTSC_RATE):
        numbers[2] = "0" if settings.rate == PAL_RATE else "1"
        return numbers, settings.rate
    if not with_options:
        if not classic:
            raise SongError("This KORVAL program has no music levels (it rejects --levels "
                            "and --fps): install a newer one or choose classic levels")
        video, rate = nearest_classic_timing(settings.rate)
        numbers[2] = str(video)
        return numbers, rate
    options = ["--fps=" + rate_text(settings.rate)]
    if not classic:
        options.insert(0, "--levels=music")
    return options + numbers, settings.rate


class Child:
    """A process running in `folder`, its console (standard output and standard error: a run
    with options prints its messages on standard error) going to the file `console`."""

    def __init__(self, command, folder, console, what):
        self.folder = folder
        self._console_path = os.path.join(folder, console)
        self._console = open(self._console_path, "wb")
        try:
            self._process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                             stdout=self._console, stderr=subprocess.STDOUT)
        except OSError as error:
            self._console.close()
            raise SongError("Cannot run %s %s: %s"
                            % (what, command[0], error.strerror or error)) from error

    def poll(self):
        """The exit status once the process has ended, else None."""
        status = self._process.poll()
        if status is not None and not self._console.closed:
            self._console.close()
        return status

    def wait(self, tick=None, interval=0.05):
        """Waits for the end, calling tick(fraction) in between; returns the status."""
        while True:
            try:
                status = self._process.wait(interval)
            except subprocess.TimeoutExpired:
                if tick is not None:
                    tick(self.progress())
                continue
            self.poll()
            return status

    def pause(self, seconds):
        """Waits up to `seconds` for the process to end."""
        try:
            self._process.wait(seconds)
        except subprocess.TimeoutExpired:
            pass

    def cancel(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        self.poll()

    def progress(self):
        return 0.0

    def error_line(self):
        """The "Error: " line of the console, or its last line."""
        try:
            with open(self._console_path, "rb") as stream:
                text = stream.read().decode("latin-1")
        except OSError:
            return ""
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        for line in lines:
            if line.startswith("Error:"):
                return line
        return lines[-1] if lines else ""


class Run(Child):
    """The program on its audio.wav (or the file of --input), writing FFTDATA.rtf."""

    def __init__(self, program, args, folder):
        self.program = program
        self.data_path = os.path.join(folder, DATA_NAME)
        if os.path.exists(self.data_path):
            os.remove(self.data_path)
        super().__init__([program] + list(args), folder, CONSOLE_NAME, "the KORVAL program")

    def progress(self):
        """Share of the records written so far, 0 to 1, from the data file's lines."""
        try:
            with open(self.data_path, "rb") as stream:
                text = stream.read()
        except OSError:
            return 0.0
        lines = text.split(b"\n")
        if len(lines) < 3 or not lines[1].strip().isdigit():
            return 0.0
        total = int(lines[1])
        return min(1.0, (len(lines) - 3) / total) if total else 1.0

    def failure(self, status, song=None):
        """The message for a run that ended with `status`, or None when it succeeded."""
        if status == 0 and os.path.isfile(self.data_path):
            return None
        on = " on the song %s" % os.path.basename(song) if song else ""
        line = self.error_line()
        if status == 0:
            return "The KORVAL program %s wrote no data file%s" % (self.program, on)
        return "The KORVAL program %s failed%s (exit status %d)%s" % (
            self.program, on, status, ": " + line if line else "")


class Decode(Child):
    """Blender's decoding of a song into the WAVE `target`, run by `command`."""

    def __init__(self, command, source, target, folder):
        self.source = source
        self.target = target
        super().__init__(command, folder, "decode.txt", "Blender")

    def progress(self):
        try:
            with open(self.target + ".size") as stream:
                expected = int(stream.read())
            done = os.path.getsize(self.target + ".mix.wav")
        except (OSError, ValueError):
            return 0.0
        return min(1.0, done / expected) if expected > 0 else 0.0

    def failure(self, status):
        if status == 0 and os.path.isfile(self.target):
            return None
        line = self.error_line()
        if line.startswith("Error:"):
            line = line[len("Error:"):].strip()
        return "Blender cannot read the song %s%s" % (
            os.path.basename(self.source), ": " + line if line else
            " (its decoding ended with exit status %s)" % status)


def reading_options(capabilities, path, skip):
    """The options with which the program reads the song at `path` itself, `skip` sample
    frames in (song_head.program_skip), or None when it does not: it has no --input, its
    Inputs do not list the song's format, it needs a --skip it does not know, or `skip` is
    None (the strip plays samples the program cannot match)."""
    if skip is None or not capabilities.knows("--input"):
        return None
    if not capabilities.reads(song_format(path)):
        return None
    if skip and not capabilities.knows("--skip"):
        return None
    return ["--input=" + path] + (["--skip=%d" % skip] if skip else [])


class SongJob:
    """From a song to a data file in `folder`.  With `reading` (reading_options) the
    program reads the song itself; else it gets a copy of a WAVE song, or Blender decodes
    the song first: `decoder(source, target)` starts the Decode.  Steps go on in poll()
    or wait()."""

    def __init__(self, program, args, song, folder, decoder, reading=None):
        self._program, self._args, self._song, self._folder = program, args, song, folder
        self._decoder = decoder
        self.wave_path = os.path.join(folder, WAVE_NAME)
        self.child = None
        if reading is not None:
            self.stage = "run"
            self.child = Run(program, list(reading) + list(args), folder)
        elif is_wave(song):
            shutil.copyfile(song, self.wave_path)
            self._start_run()
        else:
            self._start_decode()

    @property
    def data_path(self):
        return os.path.join(self._folder, DATA_NAME)

    def _start_run(self):
        self.stage = "run"
        self.child = Run(self._program, self._args, self._folder)

    def _start_decode(self):
        self.stage = "decode"
        self.child = self._decoder(self._song, self.wave_path)

    def poll(self):
        """None while a step runs; True once the data file is written; raises SongError
        with the message for the user when a step fails."""
        status = self.child.poll()
        if status is None:
            return None
        failure = (self.child.failure(status) if self.stage == "decode"
                   else self.child.failure(status, self._song))
        if failure is not None:
            raise SongError(failure)
        if self.stage == "decode":
            self._start_run()
            return None
        return True

    def wait(self, tick=None, interval=0.05):
        """Runs every step to its end, calling tick(text, fraction) in between."""
        while True:
            done = self.poll()
            if done:
                return
            if tick is not None:
                tick(*self.progress())
            self.child.pause(interval)

    def progress(self):
        """What runs now, for the user, and its share done, 0 to 1."""
        name = os.path.basename(self._song)
        if self.stage == "decode":
            return "decoding %s in Blender" % name, self.child.progress()
        return "analysing %s" % name, self.child.progress()

    def cancel(self):
        if self.child is not None:
            self.child.cancel()
