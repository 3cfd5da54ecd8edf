"""The song import's sync, measured in a Blender with a window (under Xvfb): what the
program analyses is what the sound strip plays.

blender --factory-startup --python sync_test.py -- \
    --addon ADDON.zip --install legacy|extension --korval PROGRAM --click CLICK.wav \
    --songs SONG... --out DIR

CLICK.wav is a click track (a 4 ms burst every 0.5 s from 1.000 s, 30 s long); the songs
are it in other formats.  The test also writes it as an MP3 with a gapless header, as
AC3, as AAC in Matroska and as Opus with Blender's audio library.  For
each song and frame rate it imports the song through a stand-in for the program that
keeps a copy of the file the program reads, then mixes the scene down (the "heard"
sound; Blender 5 writes it in a job of its own, so the test waits for the file's final
header) and compares the times of the clicks, sample by sample, in the heard sound and
in what the program analyses: the WAVE file it read (the song, or Blender's decoding of
it), or a song it read itself as the ffmpeg command decodes it (the program reads such
songs through FFmpeg's libraries; that decoding must give the program's own amplitudes for
the song to within 1).  Checks: every click within 1 ms; the strip starts on the frame where record
1 is keyed; the records cover the whole song.  Prints one "sync:" line per case (how the
song was read: WAVE, read by the program, decoded by Blender) and writes
DIR/sync-result.txt: "passed", or one failed check per line.
"""

import argparse
import os
import sys
import time
import wave

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import install, run_scenario, strip_frames  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
parser = argparse.ArgumentParser()
for option in ("--addon", "--korval", "--click", "--out"):
    parser.add_argument(option, required=True)
parser.add_argument("--songs", nargs="*", default=[])
parser.add_argument("--install", choices=("legacy", "extension"), default="legacy")
args = parser.parse_args(argv)

TOLERANCE_MS = 1.0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("sync: FAIL", what, flush=True)


def strips_of(scene):
    editor = scene.sequence_editor or scene.sequence_editor_create()
    return editor.strips if hasattr(editor, "strips") else editor.sequences


def mixdown(scene, path, rate):
    """The scene's sound from frame_start to frame_end, mono, at `rate`."""
    scene.render.ffmpeg.audio_mixrate = rate
    scene.render.ffmpeg.audio_channels = "MONO"
    names = {p.identifier for p in bpy.ops.sound.mixdown.get_rna_type().properties}
    extra = dict(mixrate=rate, channels="MONO") if "mixrate" in names else {}
    container, codec = ("WAV", "PCM")
    if path.endswith(".mp3"):
        container, codec = "MP3", "MP3"
    elif path.endswith(".opus"):
        container, codec = "OGG", "OPUS"
    elif path.endswith(".ac3"):
        container, codec = "AC3", "AC3"
    elif path.endswith(".mka"):
        container, codec = "MATROSKA", "AAC"
    with bpy.context.temp_override(scene=scene):
        bpy.ops.sound.mixdown(filepath=path, check_existing=False, container=container,
                              codec=codec, format="S16", **extra)


def encoded_by_blender(click, name, rate):
    """The click track in another format, written by Blender's audio library: `aud`
    where the build has it, else a mixdown of a scratch scene."""
    path = os.path.join(args.out, name)
    try:
        import aud
    except ImportError:
        aud = None
    if aud is not None:
        container, codec = {".mp3": (aud.CONTAINER_MP3, aud.CODEC_MP3),
                            ".ac3": (aud.CONTAINER_AC3, aud.CODEC_AC3),
                            ".mka": (aud.CONTAINER_MATROSKA, aud.CODEC_AAC),
                            ".opus": (aud.CONTAINER_OGG, aud.CODEC_OPUS)}[
                                os.path.splitext(name)[1]]
        aud.Sound(click).resample(rate, True).write(
            path, rate=rate, channels=aud.CHANNELS_MONO, format=aud.FORMAT_S16,
            container=container, codec=codec, bitrate=192000)
        return path
    codecs = bpy.ops.sound.mixdown.get_rna_type().properties["codec"].enum_items.keys()
    if name.endswith(".opus") and "OPUS" not in codecs:
        return None
    scene = bpy.data.scenes.new("encode")
    scene.render.fps = 25
    strip = strips_of(scene).new_sound("click", click, 1, 1)
    scene.frame_start, scene.frame_end = 1, strip_frames(strip)[1] - 1
    mixdown(scene, path, rate)
    sound = strip.sound
    bpy.data.scenes.remove(scene)
    bpy.data.sounds.remove(sound)
    return path


def complete(path, frames):
    """Whether the mixdown at `path` is written: Blender 5 writes it in the background."""
    try:
        with wave.open(path, "rb") as stream:
            written = stream.getnframes()
            width = stream.getnchannels() * stream.getsampwidth()
        return frames <= written and written * width <= os.path.getsize(path)
    except (OSError, EOFError, wave.Error):
        return False


def onsets(path):
    """Seconds from the start of `path` (16-bit WAVE) to each click: the first sample
    above a quarter of full scale after at least 0.2 s below it."""
    with wave.open(path, "rb") as stream:
        channels, rate = stream.getnchannels(), stream.getframerate()
        data = memoryview(stream.readframes(stream.getnframes())).cast("h")
    found, quiet, gap = [], 0, int(0.2 * rate)
    for index in range(0, len(data), channels):
        if abs(data[index]) > 8192:
            if quiet >= gap or not found and quiet == index // channels:
                found.append(index // channels / rate)
            quiet = 0
        else:
            quiet += 1
    return found


def read_as_ffmpeg_decodes(path, target):
    """`path` decoded as the program decodes songs other than WAVE (FFmpeg's libraries,
    as the ffmpeg command decodes), as 16-bit samples into the WAVE file `target`."""
    import subprocess
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                    path, "-c:a", "pcm_s16le", "-f", "wav", target], check=True)
    return target


def program_rows(path, as_input, skip=0):
    """The program's amplitudes for `path` at 24 fps, 32 bands: read by itself (--input,
    `skip` sample frames into it), or as audio.wav."""
    import shutil
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory(prefix="korval-sync-") as folder:
        command = [args.korval, "--fps=24", "1", "2", "0", "0"]
        if as_input:
            command[1:1] = ["--input=" + path] + (["--skip=%d" % skip] if skip else [])
        else:
            shutil.copyfile(path, os.path.join(folder, "audio.wav"))
        subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(folder, "FFTDATA.rtf")) as stream:
            lines = stream.read().split("\n")[2:]
    return [float(value) for line in lines for value in line.split()[1:]]


def skipped(path, skip):
    """The WAVE file `path` from `skip` sample frames into it in place (a negative skip:
    that many frames of silence first)."""
    with wave.open(path, "rb") as stream:
        params = stream.getparams()
        width = params.nchannels * params.sampwidth
        data = stream.readframes(params.nframes)
    data = data[skip * width:] if skip >= 0 else bytes(-skip * width) + data
    with wave.open(path, "wb") as stream:
        stream.setparams(params)
        stream.writeframes(data)


decoded = {}


def as_the_program_reads(song, skip):
    """The samples the program analyses for `song` read `skip` sample frames into it, as
    a WAVE file: ffmpeg's decoding, checked to give the program's amplitudes for the
    song to within the rounding to 16 bits (1; a shift of one sample gives 19 on the
    click track)."""
    if (song, skip) not in decoded:
        target = os.path.join(args.out, "%s.read%+d.wav" % (os.path.basename(song), skip))
        read_as_ffmpeg_decodes(song, target)
        skipped(target, skip)
        read, own = program_rows(target, False), program_rows(song, True, skip)
        apart = max(abs(a - b) for a, b in zip(read, own)) if len(read) == len(own) else None
        check(apart is not None and apart <= 1,
              "%s: ffmpeg's decoding gives the program's amplitudes for the song "
              "(apart by %s)" % (os.path.basename(song), apart))
        decoded[song, skip] = target
    return decoded[song, skip]


def stand_in():
    """The program behind a script that keeps a copy of the file the program reads, and
    its --skip in a file beside it."""
    path = os.path.join(args.out, "capturing-korval")
    analysed = os.path.join(args.out, "analysed")
    with open(path, "w") as stream:
        stream.write('#!/bin/sh\nrm -f "%s"\necho 0 >"%s.skip"\n' % (analysed, analysed)
                     + 'for a in "$@"; do case "$a" in --input=*) cp "${a#--input=}" "%s";; '
                       '--skip=*) echo "${a#--skip=}" >"%s.skip";; esac; done\n'
                       % (analysed, analysed)
                     + '[ -f audio.wav ] && cp audio.wav "%s"\n' % analysed
                     + 'exec "%s" "$@"\n' % args.korval)
    os.chmod(path, 0o755)
    return path, analysed


def is_wave(path):
    with open(path, "rb") as stream:
        head = stream.read(12)
    return head[:4] == b"RIFF" and head[8:] == b"WAVE"


def band_curve(obj):
    anim = obj.animation_data
    if anim is None or anim.action is None:
        return None
    if bpy.app.version >= (4, 4, 0):
        from bpy_extras.anim_utils import action_get_channelbag_for_slot
        bag = action_get_channelbag_for_slot(anim.action, anim.action_slot)
        return bag.fcurves.find('["band_01"]') if bag else None
    return anim.action.fcurves.find('["band_01"]')


def one_case(song, fps, base, offset, analysed, results):
    scene = bpy.context.scene
    scene.render.fps, scene.render.fps_base = fps, base
    rate_text = "%.5g" % (fps / base)
    name = os.path.basename(song)
    probe = bpy.data.objects.new("sync probe", None)
    scene.collection.objects.link(probe)
    bpy.context.view_layer.objects.active = probe
    window = bpy.context.window_manager.windows[0]
    area = next(a for a in window.screen.areas if a.type == "VIEW_3D")
    started = time.monotonic()
    with bpy.context.temp_override(window=window, area=area):
        result = bpy.ops.import_anim.korval_song(
            "EXEC_DEFAULT", filepath=song, target="PROPERTIES", levels="AMPLITUDE",
            band_count="8", frame_offset=offset, normalisation="OFF", attack=0.0,
            release=0.0)
    check(result == {"RUNNING_MODAL"}, "%s: the import runs in the background" % name)
    while band_curve(probe) is None and time.monotonic() - started < 60:
        yield 0.05
    seconds = time.monotonic() - started
    curve = band_curve(probe)
    check(curve is not None, "%s at %s fps: imported" % (name, rate_text))
    if curve is None:
        return
    strip = next(s for s in strips_of(scene) if s.name.startswith("KORVAL song"))
    first_key = curve.keyframe_points[0].co[0]
    first, end = strip_frames(strip)
    check(first == first_key == 1 + offset,
          "%s at %s fps: strip starts on frame %d, record 1 keyed on %g, both should be %d"
          % (name, rate_text, first, first_key, 1 + offset))
    records = len(curve.keyframe_points)
    with open(analysed + ".skip") as stream:
        skip = int(stream.read())
    # A strip that starts `skip` samples into the song plays as long beyond its end
    # (an MP3's padding, which the decoding drops): those frames have no records.
    frames_of_song = 30.0 * fps / base - max(skip, 0) * fps / base / strip.sound.samplerate
    check(records >= frames_of_song - 1,
          "%s at %s fps: %d records for the %g frames of the song"
          % (name, rate_text, records, frames_of_song))
    heard_path = os.path.join(args.out, "heard.wav")
    scene.frame_start, scene.frame_end = 1 + offset, end - 1
    if os.path.exists(heard_path):
        os.remove(heard_path)
    rate = strip.sound.samplerate
    mixdown(scene, heard_path, rate)
    expected = int((end - first) * rate * base / fps) - rate // 100
    waited = 0
    while not complete(heard_path, expected) and waited < 600:
        waited += 1
        yield 0.1
    if is_wave(analysed):
        how, samples = "decoded by Blender" if not is_wave(song) else "WAVE", analysed
    else:
        with open(analysed, "rb") as one, open(song, "rb") as other:
            check(one.read() == other.read(), "%s: the program reads the song" % name)
        how = "read by the program" + (" with --skip=%d" % skip if skip else "")
        samples = as_the_program_reads(song, skip)
    heard, done = onsets(heard_path), onsets(samples)
    errors = [1000.0 * (a - h) for a, h in zip(done, heard)]
    worst = max(errors, key=abs) if errors else float("nan")
    check(len(heard) == len(done) >= 58, "%s at %s fps: %d clicks heard, %d analysed"
          % (name, rate_text, len(heard), len(done)))
    frames = worst * fps / base / 1000.0
    print("sync: %-20s %6s fps: analysed - heard %+.3f ms, %+.3f frames, %s, "
          "%d clicks, %d records, import %.2f s"
          % (name, rate_text, worst, frames, how, len(heard), records, seconds), flush=True)
    results.append((name, rate_text, worst, frames, how))
    check(abs(worst) <= TOLERANCE_MS,
          "%s at %s fps: the analysed samples are %+.3f ms from the heard ones"
          % (name, rate_text, worst))
    bpy.data.objects.remove(probe)


def scenario():
    addon_name = install(args.addon, args.install)
    program, analysed = stand_in()
    bpy.context.preferences.addons[addon_name].preferences.program = program
    songs = [args.click] + list(args.songs)
    songs.append(encoded_by_blender(args.click, "click-tagged.mp3", 44100))
    # At 48 kHz the same tag gives the same skip; at 22.05 kHz (MPEG-2, frames of 576
    # samples) Blender decodes the song.
    songs.append(encoded_by_blender(args.click, "click-48k-tagged.mp3", 48000))
    songs.append(encoded_by_blender(args.click, "click-22k-tagged.mp3", 22050))
    # AC3, and AAC in Matroska, as Blender writes them.
    songs.append(encoded_by_blender(args.click, "click.ac3", 44100))
    songs.append(encoded_by_blender(args.click, "click-aac.mka", 44100))
    opus = encoded_by_blender(args.click, "click.opus", 48000)
    if opus is None:
        print("sync: SKIP Opus: this Blender writes no Opus", flush=True)
    else:
        songs.append(opus)
    results = []
    for song in songs:
        for fps, base in ((24, 1.0), (60, 1.0)):
            yield from one_case(song, fps, base, 0, analysed, results)
    mp3 = [s for s in songs if os.path.basename(s) in ("click.mp3", "click-tagged.mp3")]
    for song in mp3:
        for fps, base in ((25, 1.0), (30, 1.001)):
            yield from one_case(song, fps, base, 0, analysed, results)
    yield from one_case(mp3[0], 60, 1.0, 7, analysed, results)


def finish():
    with open(os.path.join(args.out, "sync-result.txt"), "w") as stream:
        stream.write("\n".join(failures) + "\n" if failures else "passed\n")
    bpy.ops.wm.quit_blender()


run_scenario(scenario(), failures, finish, first_interval=1.0)
