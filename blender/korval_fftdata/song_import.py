"""The song import's job: asks the program what it can do, runs it on the song (or has
Blender decode the song first) and imports the data file it writes.

`SongImport(context, report, program=..., filepath=..., ...)` starts the job; the operator
in __init__.py drives it with `job.poll()` or `job.wait()` and ends it with `finish` or
`cancel`.
"""

import os
import shutil
import tempfile

import bpy

from . import beatfile, capabilities, decode_song, import_fftdata, onsetfile, song, song_head


class _DecodedHere:
    """Blender's decoding of a song, done in this Blender before poll() is asked."""

    def __init__(self, source, target, fps, fps_base):
        self.source = source
        self._error = None
        try:
            decode_song.decode(source, target, fps, fps_base)
        except Exception as error:  # aud raises its own error types, and OSError
            self._error = str(error).strip() or type(error).__name__

    def poll(self):
        return 0

    def progress(self):
        return 1.0

    def pause(self, seconds):
        pass

    def cancel(self):
        pass

    def failure(self, status):
        if self._error is None:
            return None
        return "Blender cannot read the song %s: %s" % (os.path.basename(self.source),
                                                        self._error)


def _decoder(folder, fps, fps_base):
    """Starts Blender's decoding of a song at the scene's frame rate (the rate its strip
    plays at): with a window in a Blender of its own, so that this one goes on drawing; in
    the background here."""

    def start(source, target):
        if bpy.app.background:
            return _DecodedHere(source, target, fps, fps_base)
        command = [bpy.app.binary_path, "-b", "--factory-startup", "--python",
                   decode_song.__file__, "--", source, target, str(fps), repr(fps_base)]
        return song.Decode(command, source, target, folder)
    return start


def _program(configured):
    """The program's path, or SongError for the user."""
    found = song.find_program(configured)
    if found is not None:
        return found
    raise song.SongError("KORVAL program not found: %s" % (
        "%s is no program that can be run; set the path of korval in the add-on's "
        "preferences" % configured if configured else "no korval on PATH; set its path in "
        "the add-on's preferences"))


class SongImport:
    """One import of the song `filepath`: the job runs in a folder of its own, which goes
    with finish() or cancel().  Raises SongError, for the user, when it cannot start."""

    def __init__(self, context, report, *, program, filepath, levels, band_count, feedback,
                 markers):
        self.song = os.path.abspath(bpy.path.abspath(filepath))
        self.folder = None
        self.job = None
        render = context.scene.render
        try:
            path = _program(program)
            song.check_song(self.song)
            known = capabilities.ask(path)
            with_options = known.knows("--levels") and known.knows("--fps")
            settings = song.Settings(levels, int(band_count), int(feedback),
                                     song.scene_rate(render.fps, render.fps_base))
            args, self.rate = song.arguments(settings, with_options)
            self.onsets = with_options and known.knows("--onsets")
            if self.onsets:
                args = ["--onsets=" + onsetfile.ONSET_NAME] + list(args)
            self.beats = with_options and known.knows("--beats")
            if self.beats:
                args = ["--beats=" + beatfile.BEAT_NAME] + list(args)
            self.folder = tempfile.mkdtemp(prefix="korval-")
            skip = song_head.program_skip(self.song, bpy.app.version)
            self.job = song.SongJob(path, args, self.song, self.folder,
                                    _decoder(self.folder, render.fps, render.fps_base),
                                    song.reading_options(known, self.song, skip))
        except capabilities.ProgramError as error:
            self.cleanup()
            raise song.SongError(str(error)) from error
        except OSError as error:
            self.cleanup()
            raise song.SongError(str(error)) from error
        except song.SongError:
            self.cleanup()
            raise
        if not self.onsets and markers == "ONSETS":
            report({"WARNING"}, "KORVAL: this program writes no onsets (it knows no "
                   "--onsets): no onset markers; install a newer korval for them")
        if not self.beats and markers in ("BARS", "BEATS"):
            report({"WARNING"}, "KORVAL: this program writes no beats (it knows no "
                   "--beats): no %s markers; install a newer korval for them"
                   % ("bar" if markers == "BARS" else "beat"))
        if self.rate != settings.rate:
            report({"WARNING"}, "KORVAL: this program knows no --fps; ran at %s fps and set "
                   "the scene to it" % float(self.rate))

    def finish(self, context, report, **options):
        """Imports the data file with the import `options` of import_fftdata.load; the
        folder goes."""
        try:
            options.update(filepath=self.job.data_path, timing=song.timing_of(self.rate),
                           set_frame_rate=True, allow_short=False, sound=self.song,
                           onsets=os.path.join(self.folder, onsetfile.ONSET_NAME)
                           if self.onsets else "",
                           beats=os.path.join(self.folder, beatfile.BEAT_NAME)
                           if self.beats else "")
            return import_fftdata.load(context, report, **options)
        finally:
            self.cleanup()

    def cancel(self):
        """Stops the program or decoding; the folder goes."""
        if self.job is not None:
            self.job.cancel()
        self.cleanup()

    def cleanup(self):
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
