"""From a song to a data file: the WAVE the program reads, and a run of the program.

Plain Python apart from `decode`, which uses Blender's audio library.
"""

import fractions
import os
import shutil
import struct
import subprocess
import tempfile
import wave

try:
    from . import levels
except ImportError:  # loaded on its own, outside the add-on (the Python tests)
    import levels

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


def is_wave(path):
    with open(path, "rb") as stream:
        head = stream.read(12)
    return len(head) == 12 and head[:4] in (b"RIFF", b"RF64") and head[8:] == b"WAVE"


def decode(source, target):
    """Writes `source` (any format Blender reads) to `target` as 16-bit PCM WAVE at the
    sound's own rate and channel count, with Blender's audio library: its Python module
    `aud` where the build has it, else the sequencer's mixdown."""
    try:
        import aud
    except ImportError:  # Blender built without the module (Debian's 4.3)
        aud = None
    try:
        if aud is None:
            _mixdown(source, target)
        else:
            sound = aud.Sound(source)
            rate, channels = sound.specs
            written = target + ".aud.wav"
            sound.write(written, rate=int(rate), channels=int(channels),
                        format=aud.FORMAT_S16, container=aud.CONTAINER_WAV,
                        codec=aud.CODEC_PCM)
            _cut(written, target, sound.length)
    except SongError:
        raise
    except Exception as error:  # aud raises its own error types, and OSError
        raise SongError("Cannot read the song %s: %s"
                        % (os.path.basename(source), error)) from error
    if not os.path.isfile(target) or os.path.getsize(target) <= 44:
        raise SongError("Cannot read the song %s: no sound in it" % os.path.basename(source))


def _cut(written, target, samples):
    """`target`: the first `samples` sample frames of the WAVE `written`, which goes.
    Both ways of writing pad the end to a whole buffer."""
    with wave.open(written, "rb") as full, wave.open(target, "wb") as out:
        out.setparams(full.getparams())
        out.writeframes(full.readframes(samples if samples > 0 else full.getnframes()))
    os.remove(written)


def _mixdown(source, target):
    """The song as the only strip of a scratch scene whose frames are its samples,
    mixed down to `target` and cut to the song's length."""
    import bpy
    from . import compat
    sound = bpy.data.sounds.load(source, check_existing=False)
    scene = bpy.data.scenes.new("KORVAL mixdown")
    try:
        rate = sound.samplerate
        if rate <= 0:
            raise SongError("Cannot read the song %s: not a sound Blender can read"
                            % os.path.basename(source))
        scene.render.fps = 1000
        scene.render.fps_base = 1000 / rate
        strip = compat.strips(scene.sequence_editor_create()).new_sound("song", source, 1, 0)
        samples = strip.frame_final_duration
        if samples <= 0:
            raise SongError("Cannot read the song %s: no sound in it"
                            % os.path.basename(source))
        scene.frame_start = 0
        scene.frame_end = samples - 1
        mixed = target + ".mix.wav"
        with bpy.context.temp_override(scene=scene, view_layer=scene.view_layers[0]):
            bpy.ops.sound.mixdown(filepath=mixed, check_existing=False, relative_path=False,
                                  container="WAV", codec="PCM", format="S16",
                                  mixrate=rate, channels=sound.channels)
        _cut(mixed, target, samples)
    finally:
        bpy.data.scenes.remove(scene)
        bpy.data.sounds.remove(sound)


def prepare_wave(source, folder):
    """The WAVE for the run in `folder`: a copy of a WAVE song, else its decoding."""
    if not os.path.isfile(source):
        raise SongError("Cannot read the song %s: no such file" % source)
    target = os.path.join(folder, WAVE_NAME)
    try:
        is_riff = is_wave(source)
    except OSError as error:
        raise SongError("Cannot read the song %s: %s"
                        % (os.path.basename(source), error.strerror or error)) from error
    if is_riff:
        shutil.copyfile(source, target)
    else:
        decode(source, target)
    return target


def _silent_wave(path, samples=4096):
    data = bytes(2 * samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16,
                         1, 1, 44100, 88200, 2, 16, b"data", len(data))
    with open(path, "wb") as stream:
        stream.write(header + data)


_options_known = {}


def knows_options(program):
    """Whether the program takes --levels and --fps: one run on a short silence.

    A program without options shows its help page for five arguments: status 0, but
    no data file."""
    try:
        key = (program, os.path.getmtime(program))
    except OSError:
        return False
    if key not in _options_known:
        with tempfile.TemporaryDirectory(prefix="korval-probe-") as folder:
            _silent_wave(os.path.join(folder, WAVE_NAME))
            try:
                status = subprocess.run([program, "--levels=music", "1", "2", "0", "0"],
                                        cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        timeout=60).returncode
            except (OSError, subprocess.SubprocessError):
                status = -1
            wrote = os.path.isfile(os.path.join(folder, DATA_NAME))
        _options_known[key] = status == 0 and wrote
    return _options_known[key]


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


class Run:
    """The program running in `folder` on its audio.wav, its console going to a file."""

    def __init__(self, program, args, folder):
        self.folder = folder
        self.data_path = os.path.join(folder, DATA_NAME)
        self._console_path = os.path.join(folder, CONSOLE_NAME)
        self._console = open(self._console_path, "wb")
        try:
            self._process = subprocess.Popen([program] + list(args), cwd=folder,
                                             stdin=subprocess.DEVNULL, stdout=self._console,
                                             stderr=subprocess.STDOUT)
        except OSError as error:
            self._console.close()
            raise SongError("Cannot run the KORVAL program %s: %s"
                            % (program, error.strerror or error)) from error

    def poll(self):
        """The exit status once the run has ended, else None."""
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

    def cancel(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        self.poll()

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

    def error_line(self):
        """The program's "Error: " line, or its last console line."""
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

    def failure(self, status):
        """The message for a run that ended with `status`, or None when it succeeded."""
        if status == 0 and os.path.isfile(self.data_path):
            return None
        line = self.error_line()
        if status == 0:
            return "The KORVAL program wrote no data file"
        return "The KORVAL program failed (exit status %d)%s" % (
            status, ": " + line if line else "")
