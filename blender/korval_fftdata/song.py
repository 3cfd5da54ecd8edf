"""From a song to a data file: the program reads the song itself where it can; Blender
decodes the rest (decode_song.py, in a Blender of its own).  Plain Python, no Blender.
"""

import fractions
import os
import shutil
import struct
import subprocess
import tempfile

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


def reads_only_wave(error_line):
    """Whether the program's error line says that it reads only WAVE files."""
    return "RIFF" in error_line or "WAVE" in error_line


def knows_no_skip(error_line):
    """Whether the program's error line says that it has no --skip: Blender decodes."""
    return error_line.startswith("Error: unknown option --skip")


def cannot_open(error_line):
    """Whether the program's error line says that it cannot read the song's format (the
    program's libsndfile does not know it): Blender may."""
    return error_line.startswith("Error: cannot read the input file ")


def _mp3_frame(head):
    """The offset of the first MPEG audio frame in `head`, after an ID3v2 tag."""
    start = 0
    if head[:3] == b"ID3" and len(head) >= 10:
        size = 0
        for byte in head[6:10]:
            size = size << 7 | (byte & 0x7F)
        start = 10 + size + (10 if head[5] & 0x10 else 0)
    while start + 1 < len(head) and not (head[start] == 0xFF and head[start + 1] & 0xE0 == 0xE0):
        start += 1
    return start


# What a gapless decoder drops before an MP3's encoder delay: the decoder's own delay.
_MP3_DECODER_DELAY = 529
# Samples in an MPEG-1 Layer III frame.
_MP3_FRAME_SAMPLES = 1152


def _mp3_gapless(head):
    """For the MP3 whose first bytes are `head`: 0 when its first frame holds no gapless
    header (a Xing, Info or VBRI frame); the samples a gapless decoder drops at its start
    (the encoder's delay, from a LAME or ffmpeg tag, and the decoder's) when that is at
    most one frame of an MPEG-1 Layer III stream; None for any other gapless header."""
    start = _mp3_frame(head)
    frame = head[start:start + 192]
    if b"VBRI" in frame[:64]:
        return None
    at = max(frame.find(b"Xing", 0, 64), frame.find(b"Info", 0, 64))
    if at < 0:
        return None if b"Xing" in frame or b"Info" in frame else 0
    mpeg1_layer3 = len(frame) > 1 and frame[1] & 0x1E == 0x1A
    if len(frame) < at + 8 or not mpeg1_layer3:
        return None
    flags = struct.unpack(">I", frame[at + 4:at + 8])[0]
    vendor = at + 8 + sum(size for bit, size in ((1, 4), (2, 4), (4, 100), (8, 4)) if flags & bit)
    if frame[vendor:vendor + 4] not in (b"LAME", b"Lavf", b"Lavc") or len(frame) < vendor + 24:
        return None
    delay = (frame[vendor + 21] << 4 | frame[vendor + 22] >> 4) + _MP3_DECODER_DELAY
    return delay if delay <= _MP3_FRAME_SAMPLES else None


# The longest Opus frame, 20 ms at 48 kHz.
_OPUS_FRAME_SAMPLES = 960


def _ogg_packet(head):
    """The first packet of the Ogg stream whose first bytes are `head`."""
    if len(head) < 27:
        return b""
    return head[27 + head[26]:]


def song_head(path):
    """What the song's first bytes say it is ("wave", "flac", "vorbis", "opus", "mp3"
    without a gapless header, "mp3-gapless" or "other") and what they say of its start:
    for "mp3-gapless", the samples a gapless decoder drops (None when not known); for
    "vorbis", the short block's length; for "opus", the pre-skip; else None."""
    with open(path, "rb") as stream:
        head = stream.read(65536)
    if len(head) >= 12 and head[:4] in (b"RIFF", b"RF64", b"BW64") and head[8:12] == b"WAVE":
        return "wave", None
    if head[:4] == b"fLaC":
        return "flac", None
    if head[:4] == b"OggS":
        packet = _ogg_packet(head)
        if packet[:7] == b"\x01vorbis":
            return "vorbis", 1 << (packet[28] & 0x0F) if len(packet) > 28 else None
        if packet[:8] == b"OpusHead":
            return "opus", packet[10] | packet[11] << 8 if len(packet) > 11 else None
        return "other", None
    if head[:3] == b"ID3" or head[:2] in (b"\xff\xfb", b"\xff\xfa", b"\xff\xf3", b"\xff\xf2"):
        delay = _mp3_gapless(head)
        return ("mp3", None) if delay == 0 else ("mp3-gapless", delay)
    return "other", None


def program_skip(path, version):
    """The --skip with which the program reads the samples the sound strip of the song
    at `path` plays in Blender `version`, or None when Blender must decode it for that.

    Measured by tests/blender/sync_test.py: Blender 4 on starts a gapless MP3 by the
    decoder's drop (encoder delay and 529) and Ogg Vorbis by half a short block later
    than libsndfile decodes them; 3.4 plays Opus's pre-skip, which libsndfile drops, up
    to one frame of it.  Blender decodes MP3s with other gapless headers, and in 3.4 an
    Opus whose pre-skip is longer."""
    kind, start = song_head(path)
    later = tuple(version) >= (4, 0, 0)
    if kind == "mp3-gapless":
        if start is None:
            return None
        return start if later else 0
    if kind == "vorbis":
        if not later:
            return 0
        return None if start is None else start // 2
    if kind == "opus":
        if later:
            return 0
        return None if start is None or start > _OPUS_FRAME_SAMPLES else -start
    return 0


def _silent_wave(path, samples=4096):
    data = bytes(2 * samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16,
                         1, 1, 44100, 88200, 2, 16, b"data", len(data))
    with open(path, "wb") as stream:
        stream.write(header + data)


_options_known = {}


def knows_options(program):
    """Whether the program takes --levels, --fps and --input: one run on a short silence.

    A program without options shows its help page for five arguments: status 0, but no
    data file.  Raises SongError when the run fails (not a KORVAL program)."""
    try:
        key = (program, os.path.getmtime(program))
    except OSError as error:
        raise SongError("Cannot run the KORVAL program %s: %s"
                        % (program, error.strerror or error)) from error
    if key not in _options_known:
        with tempfile.TemporaryDirectory(prefix="korval-probe-") as folder:
            _silent_wave(os.path.join(folder, WAVE_NAME))
            try:
                status = subprocess.run([program, "--levels=music", "1", "2", "0", "0"],
                                        cwd=folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        timeout=60).returncode
            except subprocess.TimeoutExpired:
                status = "no end within 60 s"
            except OSError as error:
                raise SongError("Cannot run the KORVAL program %s: %s"
                                % (program, error.strerror or error)) from error
            wrote = os.path.isfile(os.path.join(folder, DATA_NAME))
        if status != 0:
            raise SongError("%s does not work as the KORVAL program (a test run on a short "
                            "silence ended with %s): set the path of korval in the add-on's "
                            "preferences" % (program, "exit status %s" % status
                                             if isinstance(status, int) else status))
        _options_known[key] = wrote
    return _options_known[key]


# The onset file of the probe run of knows_onsets.
PROBE_ONSETS = "probe-onsets.txt"
_onsets_known = {}


def knows_onsets(program):
    """Whether the program writes an onset file (--onsets): one run on a short silence,
    its answer kept while the program's file stays the same.  A program that rejects the
    option, or writes no file, does not."""
    try:
        key = (program, os.path.getmtime(program))
    except OSError:
        return False
    if key not in _onsets_known:
        with tempfile.TemporaryDirectory(prefix="korval-probe-") as folder:
            _silent_wave(os.path.join(folder, WAVE_NAME))
            try:
                status = subprocess.run(
                    [program, "--levels=music", "--onsets=" + PROBE_ONSETS, "1", "2", "0", "0"],
                    cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, timeout=60).returncode
            except (subprocess.TimeoutExpired, OSError):
                status = None
            _onsets_known[key] = status == 0 and os.path.isfile(os.path.join(folder,
                                                                              PROBE_ONSETS))
    return _onsets_known[key]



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
    """A process running in `folder`, its console going to the file `console`."""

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


class SongJob:
    """From a song to a data file in `folder`.  The program reads the song itself when it
    can (--input), `skip` sample frames into it (program_skip), unless `skip` is None (the
    strip plays samples the program cannot match); what it cannot read, Blender decodes
    first: `decoder(source, target)` starts the Decode.  Steps go on in poll() or wait()."""

    def __init__(self, program, args, with_options, song, folder, decoder, skip=0):
        self._program, self._args, self._song, self._folder = program, args, song, folder
        self._decoder = decoder
        self._refusal = None  # the program's error line for a song it cannot read
        self.wave_path = os.path.join(folder, WAVE_NAME)
        self.child = None
        if with_options and skip is not None:
            self.stage = "run-song"
            reading = ["--input=" + song] + (["--skip=%d" % skip] if skip else [])
            self.child = Run(program, reading + list(args), folder)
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
        if self.stage == "decode":
            failure = self.child.failure(status)
            if failure is not None:
                raise SongError(self._refused(failure) if self._refusal else failure)
            self._start_run()
            return None
        if self.stage == "run-song" and status != 0:
            line = self.child.error_line()
            if reads_only_wave(line) or cannot_open(line) or knows_no_skip(line):
                self._refusal = line if cannot_open(line) else None
                self._start_decode()
                return None
        failure = self.child.failure(status, self._song)
        if failure is not None:
            raise SongError(failure)
        return True

    def _refused(self, blender_failure):
        """The message for a song that neither the program nor Blender can read."""
        name = os.path.basename(self._song)
        why = self._refusal
        if why.endswith(").") and " (" in why:  # "Error: cannot read ... (libsndfile: ...)."
            why = why[why.rindex(" (") + 2:-2]
        elif why.startswith("Error:"):
            why = why[len("Error:"):].strip()
        blender = blender_failure.split(": ", 1)[1] if ": " in blender_failure else ""
        return ("Cannot read the song %s: it is no sound file that KORVAL (%s) or Blender (%s) "
                "can read; choose another file, or convert it to WAV or FLAC"
                % (name, why, blender or "no sound in it"))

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
