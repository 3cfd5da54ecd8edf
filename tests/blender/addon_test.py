"""Headless Blender test of the KORVAL add-on against data files of the real program.

blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- \
    --addon ADDON.zip --install legacy|extension --korval PROGRAM --options yes|no \
    --song SONG.wav --flac SONG.flac --mp3 SONG.mp3 --work DIR \
    --render bars.png --song-render song.png PAL_DB_FILE NTSC_AMPLITUDE_FILE

PAL_DB_FILE: a run on SONG.wav with PAL timing on the decibel scale; NTSC_AMPLITUDE_FILE:
a run on it with NTSC timing, amplitude, 16 bands, feedback 4.  Installs the add-on as a
user would, imports both files in several ways, runs the one-step song import on the
WAVE, FLAC and MP3 songs and compares its curves with the program's own output on the same
decoded audio, renders a frame of each with Cycles on the CPU.  --quick only installs the
add-on and checks one import.  Exits 1 when a check fails.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import scratch_folder, strip_frames  # noqa: E402

failures = []
skipped = []
ADDON = "korval_fftdata"  # the add-on's module name once installed


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def skip(what):
    skipped.append(what)
    print("SKIP:", what)


def read_records(path):
    """An independent reading of the file: whitespace-split numbers per line."""
    with open(path, "rb") as stream:
        lines = stream.read().decode("ascii").splitlines()
    assert lines[0] == "", "line 1 of %s is not empty" % path
    frame_count = int(lines[1])
    records = [[float(token) for token in line.split()] for line in lines[2:] if line.strip()]
    labels = [int(record[0]) for record in records]
    assert labels == list(range(1, len(records) + 1)), "labels of %s" % path
    return frame_count, [record[1:] for record in records]


def probe_frames(rows):
    """First, second and last frame, the loudest frame and one in between."""
    loudest = max(range(len(rows)), key=lambda i: sum(rows[i])) + 1
    return sorted({1, 2, len(rows) // 3, loudest, len(rows)})


def fcurve(obj, path, index=0):
    """The F-curve of `obj`, read as each Blender version stores it."""
    anim = obj.animation_data
    if anim is None or anim.action is None:
        return None
    action = anim.action
    if bpy.app.version >= (4, 4, 0):
        from bpy_extras.anim_utils import action_get_channelbag_for_slot
        bag = action_get_channelbag_for_slot(action, anim.action_slot)
        return bag.fcurves.find(path, index=index) if bag else None
    return action.fcurves.find(path, index=index)


def bar_key(level):
    """A bar's keyed scale for `level`: at least 1e-4 (a zero scale breaks Cycles),
    stored as a 32-bit float."""
    level = level if abs(level) >= 1e-4 else 1e-4
    return struct.unpack("f", struct.pack("f", level))[0]


def new_probe(name):
    empty = bpy.data.objects.new(name, None)
    bpy.context.scene.collection.objects.link(empty)
    bpy.context.view_layer.objects.active = empty
    return empty


def import_file(path, **options):
    return bpy.ops.import_anim.korval_fftdata(filepath=path, **options)


def import_song(path, **options):
    return bpy.ops.import_anim.korval_song(filepath=path, **options)


def load(loader, path, report, **chosen):
    """loader.load() with the data file import's defaults for the options not `chosen`."""
    rna = bpy.ops.import_anim.korval_fftdata.get_rna_type()
    keywords = {p.identifier: p.default for p in rna.properties
                if p.identifier not in ("rna_type", "filter_glob")}
    keywords.update(chosen, filepath=path)
    return loader.load(bpy.context, report, **keywords)


class Reports:
    """Collects what load() reports."""

    def __init__(self):
        self.items = []

    def __call__(self, kinds, text):
        self.items.extend((kind, text) for kind in kinds)

    def of(self, kind):
        return [text for k, text in self.items if k == kind]


def install(addon_zip, how):
    name = harness.install(addon_zip, how)
    module = sys.modules[name]
    where = os.path.realpath(module.__file__)
    print("add-on %s (%s) loaded from %s in Blender %s"
          % (name, how, where, bpy.app.version_string))
    check(os.path.realpath(bpy.utils.user_resource("SCRIPTS")) in where
          or os.path.realpath(bpy.utils.user_resource("EXTENSIONS")) in where,
          "add-on runs from the installed copy, not from %s" % where)
    check(hasattr(bpy.ops.import_anim, "korval_song"), "song operator registered")
    return name, module


def scene_state():
    """What a refused import must leave as it was."""
    scene = bpy.context.scene
    editor = scene.sequence_editor
    strips = 0
    if editor is not None:
        strips = len(editor.strips_all if hasattr(editor, "strips_all") else editor.sequences_all)
    return (len(bpy.data.objects), len(bpy.data.collections), len(bpy.data.actions), strips,
            scene.frame_start, scene.frame_end, scene.render.fps, scene.render.fps_base)


def test_properties_pal_db(path):
    frame_count, rows = read_records(path)
    scene = bpy.context.scene
    cube = bpy.data.objects["Cube"]
    bpy.context.view_layer.objects.active = cube
    result = import_file(path, target="PROPERTIES", normalisation="OFF",
                         attack=0.0, release=0.0, value_scale=1.0)
    check(result == {"FINISHED"}, "properties import finished")
    check(scene.render.fps == 25 and scene.render.fps_base == 1.0, "PAL gives 25 fps")
    check((scene.frame_start, scene.frame_end) == (1, len(rows)), "frame range 1..records")
    check(frame_count in (len(rows), len(rows) - 1), "header count next to record count")
    bands = len(rows[0])
    for frame in probe_frames(rows):
        for band in range(1, bands + 1):
            expected = rows[frame - 1][band - 1]
            got = fcurve(cube, '["band_%02d"]' % band).evaluate(frame)
            check(got == expected,
                  "band %d at frame %d: %r, file %r" % (band, frame, got, expected))
        scene.frame_set(frame)
        check(cube["band_01"] == rows[frame - 1][0], "band_01 drives at frame %d" % frame)

    # A second import with fewer bands leaves no property or curve of the first.
    import_file(path, target="PROPERTIES", bands="1-4", normalisation="OFF", release=0.0)
    names = sorted(k for k in cube.keys() if k.startswith("band_"))
    check(names == ["band_01", "band_02", "band_03", "band_04"], "re-import keeps %s" % names)
    check(fcurve(cube, '["band_05"]') is None, "re-import removes the curve of band 5")
    check(fcurve(cube, '["band_04"]').evaluate(2) == rows[1][3], "re-import keys band 4")
    return rows


def test_properties_ntsc_subset_offset(path):
    _, rows = read_records(path)
    scene = bpy.context.scene
    empty = new_probe("ntsc probe")
    import_file(path, target="PROPERTIES", timing="NTSC", frame_offset=100, bands="2-4, 7",
                normalisation="OFF", attack=0.0, release=0.0, value_scale=2.0)
    check(scene.render.fps == 30 and abs(scene.render.fps_base - 1.001) < 1e-6,
          "NTSC gives 30/1.001")
    check((scene.frame_start, scene.frame_end) == (101, 100 + len(rows)), "offset frame range")
    names = sorted(k for k in empty.keys() if k.startswith("band_"))
    check(names == ["band_02", "band_03", "band_04", "band_07"], "chosen bands only: %s" % names)
    for frame in probe_frames(rows):
        for band in (2, 3, 4, 7):
            expected = 2.0 * rows[frame - 1][band - 1]
            got = fcurve(empty, '["band_%02d"]' % band).evaluate(frame + 100)
            check(got == expected, "NTSC band %d at label %d: %r, expected %r"
                  % (band, frame, got, expected))


def test_octave_groups(path, rows):
    empty = new_probe("octave probe")
    import_file(path, target="PROPERTIES", group_octaves=True, normalisation="OFF",
                attack=0.0, release=0.0)
    groups = [(1, 1), (2, 3), (4, 7), (8, 15), (16, 32)]  # the 32 bands of the file
    names = sorted(k for k in empty.keys() if k.startswith("band_"))
    check(len(names) == len(groups), "octave groups of 32 bands: %s" % names)
    for frame in probe_frames(rows):
        for number, (first, last) in enumerate(groups, start=1):
            values = rows[frame - 1][first - 1:last]
            expected = sum(values) / len(values)
            got = fcurve(empty, '["band_%02d"]' % number).evaluate(frame)
            check(abs(got - expected) <= 1e-4 * max(1.0, abs(expected)),
                  "octave %d (bands %d-%d) at frame %d: %r, mean %r"
                  % (number, first, last, frame, got, expected))


def test_cr_lf_file_matches(path, rows):
    with open(path, "rb") as stream:
        text = stream.read()
    crlf = os.path.join(scratch_folder(), "FFTDATA.rtf")
    with open(crlf, "wb") as stream:
        stream.write(text.replace(b"\n", b"\r\n"))
    empty = new_probe("crlf probe")
    import_file(crlf, target="PROPERTIES", normalisation="OFF", attack=0.0, release=0.0)
    for frame in probe_frames(rows):
        got = fcurve(empty, '["band_05"]').evaluate(frame)
        check(got == rows[frame - 1][4], "CR LF band 5 at frame %d" % frame)


def test_refused_files(path):
    with open(path, "rb") as stream:
        lines = stream.read().split(b"\n")
    folder = scratch_folder()
    damaged = list(lines)
    damaged[6] = damaged[6].replace(b" ", b" x", 3)
    bad = os.path.join(folder, "bad.rtf")
    with open(bad, "wb") as stream:
        stream.write(b"\n".join(damaged))
    # A stopped run: whole lines, ten records fewer than the header announces.
    short = os.path.join(folder, "short.rtf")
    with open(short, "wb") as stream:
        stream.write(b"\n".join(lines[:-11]) + b"\n")
    before = scene_state()
    for target, file_path, words in (("BARS", bad, "line 7"),
                                     ("PROPERTIES", bad + ".missing", "Cannot read"),
                                     ("BARS", short, "stopped early")):
        try:
            import_file(file_path, target=target)
            check(False, "%s refused" % file_path)
        except RuntimeError as error:
            check(words in str(error), "message names the fault: %s" % error)
    check(scene_state() == before, "a refused file leaves the scene as it was")
    return short


def test_short_file_with_warning(loader, short):
    reports = Reports()
    empty = new_probe("short probe")
    result = load(loader, short, reports, target="PROPERTIES", allow_short=True)
    check(result == {"FINISHED"}, "short file imported when allowed")
    check(any("stopped early" in text for text in reports.of("WARNING")),
          "short file import warns: %s" % reports.items)
    check("band_01" in empty.keys(), "short file keyed")


def test_sync_warning(loader, song, pal_path, ntsc_path):
    """The NTSC file taken as PAL outlasts the song's strip by more than a second."""
    for path, timing, warns in ((pal_path, "PAL", False), (ntsc_path, "PAL", True),
                                (ntsc_path, "NTSC", False)):
        reports = Reports()
        new_probe("sync probe")
        load(loader, path, reports, target="PROPERTIES", timing=timing, sound=song)
        warned = any("sound strip" in text or "Blender plays the song" in text
                     for text in reports.of("WARNING"))
        check(warned == warns, "%s as %s: sync warning %s (%s)"
              % (os.path.basename(os.path.dirname(path)), timing, warns, reports.items))


def bars_of_import():
    collections = [c for c in bpy.context.scene.collection.children if c.get("korval_bars")]
    check(len(collections) == 1, "one collection of bars, found %d" % len(collections))
    if not collections:
        return []
    return sorted((o for o in collections[0].objects if "band" in o), key=lambda o: o["band"])


def test_bars_follow_the_file(path, rows):
    for _ in range(2):  # the second import replaces the first
        import_file(path, target="BARS", normalisation="OFF", attack=0.0, release=0.0,
                    value_scale=0.5, add_camera=False)
    bars = bars_of_import()
    check(len(bars) == len(rows[0]), "one bar per band: %d" % len(bars))
    check(len([o for o in bpy.data.objects if o.name.startswith("KORVAL bar")]) == len(bars),
          "no stale bars after a re-import")
    for frame in probe_frames(rows):
        for bar in bars:
            expected = bar_key(0.5 * rows[frame - 1][bar["band"] - 1])
            got = fcurve(bar, "scale", 2).evaluate(frame)
            check(got == expected, "bar %d at frame %d: %r, expected %r"
                  % (bar["band"], frame, got, expected))


def test_panels(module):
    """Every option of both operators is drawn, once, in the file browser's panels."""

    class Layout:
        def __init__(self):
            self.drawn = []

        def prop(self, data, name, **_):
            self.drawn.append(name)

        def label(self, **_):
            pass

        use_property_split = use_property_decorate = active = True

    class Stub:
        pass

    panels = [cls for cls in module.classes if getattr(cls, "bl_parent_id", "")
              == "FILE_PT_operator"]
    check(sorted(p.bl_label for p in panels) == ["Animate", "Bars", "Levels", "Timing"],
          "panels %s" % [p.bl_label for p in panels])
    for operator_class, op in ((module.IMPORT_ANIM_OT_korval_fftdata,
                                bpy.ops.import_anim.korval_fftdata),
                               (module.IMPORT_ANIM_OT_korval_song,
                                bpy.ops.import_anim.korval_song)):
        rna = op.get_rna_type()
        options = sorted(p.identifier for p in rna.properties
                         if p.identifier not in ("rna_type", "filepath", "filter_glob")
                         and not p.is_hidden)
        operator = Stub()
        operator.bl_idname = operator_class.__name__
        operator.target = "BARS"
        context = Stub()
        context.space_data = Stub()
        context.space_data.active_operator = operator
        context.scene = bpy.context.scene
        layout = Layout()
        for panel in panels:
            check(panel.poll(context), "%s shows for %s" % (panel.bl_label, operator.bl_idname))
            stub = Stub()
            stub.layout = layout
            stub.options = panel.options
            stub.draw_before = panel.draw_before
            panel.draw(stub, context)
        check(sorted(layout.drawn) == options, "%s draws %s, has %s"
              % (operator.bl_idname, sorted(layout.drawn), options))


def test_entries(module):
    """File > Import shows each operator once; from Blender 4.1 a song dropped on the 3D
    view or the sequencer opens the song import, and a file of another kind does not."""

    class Layout:
        def __init__(self):
            self.entries = []

        def operator(self, idname, **_):
            self.entries.append(idname)

    menu = type("Menu", (), {})()
    menu.layout = Layout()
    module.menu_func_import(menu, bpy.context)
    check(sorted(menu.layout.entries) == ["import_anim.korval_fftdata",
                                          "import_anim.korval_song"],
          "one File > Import entry per operator: %s" % menu.layout.entries)
    handlers = [cls for cls in module.classes
                if hasattr(bpy.types, "FileHandler") and issubclass(cls, bpy.types.FileHandler)]
    if bpy.app.version < (4, 1, 0):
        check(handlers == [], "no file handler before Blender 4.1")
        return
    check(len(handlers) == 1 and handlers[0].bl_import_operator == "import_anim.korval_song",
          "one file handler, for the song import: %s" % handlers)
    handler = handlers[0]
    extensions = handler.bl_file_extensions.split(";")
    check(all(ext in extensions for ext in (".wav", ".flac", ".mp3", ".ogg")),
          "dropped songs of every kind: %s" % extensions)
    area = type("Area", (), {})()
    context = type("Context", (), {})()
    context.area = area
    for kind, opens in (("VIEW_3D", True), ("SEQUENCE_EDITOR", True), ("OUTLINER", False)):
        area.type = kind
        check(bool(handler.poll_drop(context)) == opens,
              "a song dropped on %s %s" % (kind, "opens it" if opens else "does not"))


def run_program(korval, wave, args, as_input=False, skip=0):
    """The program's own data file for `wave` (as audio.wav, or a song it reads itself
    with --input, `skip` sample frames into it), run by hand in a folder of its own."""
    folder = scratch_folder(prefix="korval-direct-")
    if as_input:
        args = ["--input=" + wave] + (["--skip=%d" % skip] if skip else []) + args
    else:
        shutil.copyfile(wave, os.path.join(folder, "audio.wav"))
    subprocess.run([korval] + args, cwd=folder, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    return read_records(os.path.join(folder, "FFTDATA.rtf"))[1]


def expected_rows(args, path, numbers):
    """What the program writes for the song `path`: read by itself where the add-on lets
    it (a program with options whose Inputs list the format, and a strip that plays what
    it reads), else from Blender's decoding."""
    skip = sys.modules[ADDON + ".song_head"].program_skip(path, bpy.app.version)
    known = sys.modules[ADDON + ".capabilities"].ask(args.korval)
    reading = sys.modules[ADDON + ".song"].reading_options(known, path, skip)
    if args.options == "yes" and reading is not None:
        return run_program(args.korval, path, numbers, as_input=True, skip=skip)
    return run_program(args.korval, decode_like_the_addon(path), numbers)


def decode_like_the_addon(path):
    """The song decoded as the add-on decodes it at the scene's frame rate: by its
    decode_song.py in a Blender of its own."""
    script = os.path.join(os.path.dirname(sys.modules[ADDON].__file__), "decode_song.py")
    target = os.path.join(scratch_folder(prefix="korval-decoded-"), "decoded.wav")
    render = bpy.context.scene.render
    done = subprocess.run([bpy.app.binary_path, "-b", "--factory-startup", "--python", script,
                           "--", path, target, str(render.fps), repr(render.fps_base)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("decoding %s failed: %s" % (path, done.stdout.decode()[-2000:]))
    return target


def set_scene_rate(fps, base):
    bpy.context.scene.render.fps = fps
    bpy.context.scene.render.fps_base = base


def check_song_import(path, rows, offset, what):
    """The probe's curves equal `rows`; the strip starts on frame 1 + offset."""
    scene = bpy.context.scene
    obj = bpy.context.view_layer.objects.active
    for frame in probe_frames(rows):
        for band in range(1, len(rows[0]) + 1):
            curve = fcurve(obj, '["band_%02d"]' % band)
            got = curve.evaluate(frame + offset) if curve else None
            if got != rows[frame - 1][band - 1]:
                check(False, "%s band %d at record %d: %r, program %r"
                      % (what, band, frame, got, rows[frame - 1][band - 1]))
                return
    strips = [s for s in (scene.sequence_editor.strips_all
                          if hasattr(scene.sequence_editor, "strips_all")
                          else scene.sequence_editor.sequences_all) if s.type == "SOUND"]
    check(len(strips) == 1, "%s: one sound strip, found %d" % (what, len(strips)))
    if strips:
        strip = strips[0]
        first = strip_frames(strip)[0]
        check(first == 1 + offset, "%s: strip starts on frame %d, not %r"
              % (what, 1 + offset, first))
        check(os.path.realpath(bpy.path.abspath(strip.sound.filepath)) == os.path.realpath(path),
              "%s: strip plays the song, not %s" % (what, strip.sound.filepath))
    check(scene.sync_mode == "AUDIO_SYNC", "%s: audio sync on" % what)
    check((scene.frame_start, scene.frame_end) == (1 + offset, len(rows) + offset),
          "%s: frame range %d..%d" % (what, scene.frame_start, scene.frame_end))
    print("one-step import of %s: %d records, %d bands match the program" % (
        what, len(rows), len(rows[0])))


EXACT = dict(normalisation="OFF", attack=0.0, release=0.0, value_scale=1.0)


def test_flac_decodes_exactly(args):
    """FLAC is lossless: Blender's decoding of it holds the song's own samples."""
    import wave
    with wave.open(args.song, "rb") as original, \
            wave.open(decode_like_the_addon(args.flac), "rb") as decoded:
        check(decoded.getparams()[:4] == original.getparams()[:4],
              "decoded FLAC: %s, song %s" % (decoded.getparams(), original.getparams()))
        frames = original.getnframes()
        check(decoded.readframes(frames) == original.readframes(frames),
              "decoded FLAC holds the song's samples")
        rest = decoded.readframes(decoded.getnframes())
        check(rest == bytes(len(rest)) and len(rest) < 2 * original.getframerate(),
              "decoded FLAC ends within a frame of silence after the song (%d bytes)"
              % len(rest))


def test_song_classic(args, ntsc_rows):
    """WAVE, FLAC and MP3 songs with classic levels: no option is needed on the program."""
    set_scene_rate(30, 1.001)
    new_probe("song wav")
    result = import_song(args.song, target="PROPERTIES", levels="AMPLITUDE", band_count="16",
                         feedback="4", frame_offset=10, **EXACT)
    check(result == {"FINISHED"}, "song import finished")
    check_song_import(args.song, ntsc_rows, 10, "WAVE song, NTSC amplitude")

    set_scene_rate(25, 1.0)
    for path in (args.flac, args.mp3):
        expected = expected_rows(args, path, ["2", "2", "0", "0"])
        new_probe("song " + os.path.basename(path))
        import_song(path, target="PROPERTIES", levels="DECIBELS", band_count="32",
                    feedback="0", **EXACT)
        check_song_import(path, expected, 0, os.path.basename(path) + ", PAL decibels")


def test_song_music(args):
    """Music levels at the scene's 24 fps go to the program as --levels and --fps."""
    if args.options != "yes":
        skip("one-step import with music levels at 24 fps: needs --levels/--fps, which "
             "this korval rejects")
        return
    set_scene_rate(24, 1.0)
    expected = expected_rows(args, args.mp3, ["--levels=music", "--fps=24", "1", "1", "0", "0"])
    new_probe("song music")
    import_song(args.mp3, target="PROPERTIES", levels="MUSIC", band_count="16", **EXACT)
    check(bpy.context.scene.render.fps == 24, "music import keeps the scene's 24 fps")
    check_song_import(args.mp3, expected, 0, "MP3 song, music levels, 24 fps")


def test_song_without_options(args):
    """A korval without --fps: classic levels at 24 fps run at 25 and say so."""
    if args.options == "yes":
        return
    set_scene_rate(24, 1.0)
    new_probe("song fallback")
    import_song(args.song, target="PROPERTIES", levels="DECIBELS", band_count="32", **EXACT)
    check(bpy.context.scene.render.fps == 25, "fallback sets the scene to PAL")
    rows = run_program(args.korval, args.song, ["2", "2", "0", "0"])
    check_song_import(args.song, rows, 0, "WAVE song, 24 fps scene, fallback PAL")
    try:
        import_song(args.song, levels="MUSIC")
        check(False, "music levels refused by a korval without options")
    except RuntimeError as error:
        check("--levels" in str(error), "message says what the program lacks: %s" % error)


def test_song_errors(args, name):
    """Each fault a user can make gives one message that names what was chosen, and the
    scene stays as it was."""
    prefs = bpy.context.preferences.addons[name].preferences
    folder = scratch_folder(prefix="korval-errors-")
    failing = os.path.join(folder, "failing-korval")
    with open(failing, "w") as stream:  # answers --version, then fails
        stream.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'korval 1.0.1'; exit 0; fi\n"
                     "echo\necho ' Scale = amplitude'\n"
                     "echo 'Error: the disk is full.'\necho ' Finished with errors '\nexit 1\n")
    os.chmod(failing, 0o755)
    not_a_song = os.path.join(folder, "notes.mp3")
    with open(not_a_song, "w") as stream:
        stream.write("shopping list: eggs, milk\n")
    with open(args.song, "rb") as stream:
        song_bytes = stream.read()
    short_wave = os.path.join(folder, "short.wav")  # a download stopped after 1000 bytes
    with open(short_wave, "wb") as stream:
        stream.write(song_bytes[:1000])
    no_format = os.path.join(folder, "damaged.wav")
    with open(no_format, "wb") as stream:
        stream.write(b"RIFF\x14\x00\x00\x00WAVEjunk\x08\x00\x00\x00abcdefgh")
    set_scene_rate(25, 1.0)
    new_probe("error probe")
    # A program whose FFmpeg's libraries do not load (another major version) reads WAVE
    # alone: Blender decodes the MP3 then.
    if sys.modules[ADDON + ".capabilities"].ask(args.korval).reads("mp3"):
        not_a_song_words = ["failed on the song notes.mp3", "FFmpeg"]
    else:
        not_a_song_words = ["Blender cannot read the song notes.mp3"]
    cases = ((os.path.join(folder, "missing-korval"), args.song, ["not found"]),
             ("/bin/false", args.song, ["/bin/false failed on the song song.wav",
                                        "exit status 1"]),
             (failing, args.song, ["failing-korval failed on the song song.wav",
                                   "Error: the disk is full."]),
             (args.korval, not_a_song, not_a_song_words),
             (args.korval, os.path.join(folder, "gone.flac"), ["gone.flac", "moved or deleted"]),
             (args.korval, folder, ["is a folder", "choose a song file"]),
             (args.korval, short_wave, ["The song short.wav is too short to analyse"]),
             (args.korval, no_format, ["on the song damaged.wav", "no format chunk"]))
    for program, path, words in cases:
        if args.options != "yes" and "damaged" in path:
            continue  # a program without --input reads audio.wav, not the song's name
        prefs.program = program
        before = scene_state()
        try:
            import_song(path, target="BARS", levels="DECIBELS")
            check(False, "%s with %s refused" % (path, program))
        except RuntimeError as error:
            for word in words:
                check(word.lower() in str(error).lower(), "message '%s' in: %s" % (word, error))
            check("FFTDATA" not in str(error) and "audio.wav" not in str(error),
                  "no file the user never saw is named: %s" % error)
        check(scene_state() == before, "scene unchanged after: %s" % words[0])
    prefs.program = args.korval


def orphans():
    """The data blocks no one uses, by kind and name."""
    kinds = ("objects", "meshes", "materials", "actions", "cameras", "lights", "sounds",
             "collections", "scenes")
    return {(kind, block.name) for kind in kinds for block in getattr(bpy.data, kind)
            if block.users == 0}


def test_reimports_leave_nothing(args):
    """A re-import replaces bars, curves, material, camera, light, sound and strip of the
    import before; nothing without users is left."""
    set_scene_rate(25, 1.0)
    before = orphans()

    def made():
        return (len(bpy.data.objects), len(bpy.data.meshes), len(bpy.data.materials),
                len(bpy.data.actions), len(bpy.data.cameras), len(bpy.data.lights),
                len(bpy.data.sounds), len(user_markers()))  # the add-on's differ by song
    counts = []
    for path in (args.mp3, args.mp3, args.flac):
        result = import_song(path, target="BARS", levels="DECIBELS", band_count="8")
        check(result == {"FINISHED"}, "song import of %s finished" % path)
        counts.append(made())
    check(counts[0] == counts[1] == counts[2], "re-imports make as much as the first: %s"
          % counts)
    check(orphans() == before, "nothing without users after re-imports: %s"
          % sorted(orphans() - before))
    sounds = [s.filepath for s in bpy.data.sounds]
    check(len(sounds) == 1 and sounds[0].endswith("song.flac"),
          "one sound, the last song's: %s" % sounds)


def test_first_view(args):
    """In Blender's startup scene, the bars stand clear of its cube: the untouched cube
    is hidden, a cube the user has moved is left alone; the units are in the labels."""
    for label, moved in (("untouched", False), ("moved", True)):
        bpy.ops.wm.read_homefile()
        set_scene_rate(25, 1.0)
        cube = bpy.data.objects["Cube"]
        if moved:
            cube.location.x = 3.0
        import_song(args.mp3, target="BARS", levels="DECIBELS", band_count="16")
        hidden = cube.hide_render and cube.hide_get()
        check(hidden != moved, "%s default cube hidden: %s" % (label, hidden))
    rna = bpy.ops.import_anim.korval_song.get_rna_type().properties
    for name in ("attack", "release"):
        check("Frames" in rna[name].name, "%s's label gives its unit: %s"
              % (name, rna[name].name))


def render(out_png):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 16
    scene.cycles.use_denoising = False
    scene.render.resolution_x = 480
    scene.render.resolution_y = 270
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = out_png
    bpy.ops.render.render(write_still=True)
    check(os.path.exists(out_png), "rendered %s" % out_png)
    image = bpy.data.images.load(out_png)
    pixels = list(image.pixels)
    coloured = 0
    for i in range(0, len(pixels), 4):
        r, g, b = pixels[i:i + 3]
        if max(r, g, b) - min(r, g, b) > 0.25:
            coloured += 1
    return coloured / (len(pixels) // 4)


def render_default_bars(importer, out_png, what):
    """Imports bars with `importer` (defaults otherwise) and renders their liveliest frame."""
    scene = bpy.context.scene
    for obj in list(scene.objects):
        obj.hide_render = True
    importer()
    bars = bars_of_import()
    for bar in bars:
        values = [point.co[1] for point in fcurve(bar, "scale", 2).keyframe_points]
        check(min(values) == bar_key(0.0) and abs(max(values) - 1.0) < 1e-6,
              "%s: default levels of bar %d span 0..1 (%r..%r)"
              % (what, bar["band"], min(values), max(values)))
    curves = [fcurve(bar, "scale", 2) for bar in bars]

    def spread(frame):
        values = [curve.evaluate(frame) for curve in curves]
        mean = sum(values) / len(values)
        return sum((v - mean) ** 2 for v in values)

    frame = max(range(scene.frame_start, scene.frame_end + 1), key=spread)
    scene.frame_set(frame)
    share = render(out_png)
    print("rendered %s, frame %d: %.1f%% of pixels strongly coloured"
          % (what, frame, 100 * share))
    check(share > 0.02, "%s: bars visible in the render (%.3f)" % (what, share))


def read_onsets(path):
    """An independent reading of an onset file: (tempo, [(frame, seconds, strength)])."""
    tempo, found = None, []
    with open(path, encoding="ascii") as stream:
        for line in stream:
            if line.startswith("# tempo "):
                tempo = float(line.split()[2])
            elif line.strip() and not line.startswith("#"):
                frame, seconds, strength = line.split()
                found.append((int(frame), float(seconds), float(strength)))
    return tempo, found


def run_onsets(korval, wave, args):
    """The folder of a run by hand with --onsets=song.onsets, and its (tempo, onsets)."""
    folder = tempfile.mkdtemp(prefix="korval-onsets-")
    shutil.copyfile(wave, os.path.join(folder, "audio.wav"))
    subprocess.run([korval, "--onsets=song.onsets"] + args, cwd=folder,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return folder, read_onsets(os.path.join(folder, "song.onsets"))


def is_onset_marker(marker):
    """Whether a marker is named as the add-on names its own: "KORVAL onset N"."""
    words = marker.name.split(" ")
    return len(words) == 3 and words[:2] == ["KORVAL", "onset"] and words[2].isdigit()


def onset_markers():
    """The add-on's markers of the scene, (number, frame) in order."""
    return sorted((int(m.name.split()[-1]), m.frame) for m in bpy.context.scene.timeline_markers
                  if is_onset_marker(m))


def other_markers():
    return sorted((m.name, m.frame) for m in bpy.context.scene.timeline_markers
                  if not is_onset_marker(m))


def pulse_at(frames, heights, frame, length=4):
    """The onset pulse at `frame`: the highest line falling from an onset's height on
    its frame to 0 `length` frames later."""
    return max([h * (length - (frame - f)) / length for f, h in zip(frames, heights)
                if 0 <= frame - f <= length] + [0.0])


def check_onsets(holder, onsets, offset, tempo, markers, what):
    """Markers, pulse on `holder` and tempo of an import of `onsets` at `offset`."""
    frames = [frame + offset for frame, _, _ in onsets]
    expected = list(enumerate(frames, start=1)) if markers else []
    check(onset_markers() == expected, "%s: markers %s, onsets on %s"
          % (what, onset_markers()[:8], frames[:8]))
    check(bpy.context.scene.get("KORVAL tempo") == tempo, "%s: tempo %r, file %r"
          % (what, bpy.context.scene.get("KORVAL tempo"), tempo))
    for name, heights in (("onset", [1.0] * len(frames)),
                          ("onset_strength", [s for _, _, s in onsets])):
        curve = fcurve(holder, '["%s"]' % name)
        check(curve is not None, "%s: %s keyed on %s" % (what, name, holder.name))
        if curve is None:
            return
        wrong = [(f, curve.evaluate(f), pulse_at(frames, heights, f))
                 for f in range(frames[0] - 3, frames[-1] + 8)
                 if abs(curve.evaluate(f) - pulse_at(frames, heights, f)) > 1e-6]
        check(not wrong, "%s: %s is the pulse on every frame: %s" % (what, name, wrong[:4]))


def draw_sidebar(module):
    """The labels the sidebar's KORVAL panel draws."""

    class Layout:
        def __init__(self):
            self.labels = []

        def column(self, **_):
            return self

        def operator(self, *_, **__):
            class Op:
                pass
            return Op()

        def separator(self):
            pass

        def label(self, text="", **_):
            self.labels.append(text)

    class Stub:
        pass

    stub = Stub()
    stub.layout = Layout()
    module.VIEW3D_PT_korval_song.draw(stub, bpy.context)
    return stub.layout.labels


def test_song_onsets(args, module):
    """The one-step import puts the program's onsets on the timeline, keys the pulse on
    the bars' parent (or the object of the properties) and shows the tempo; re-imports
    replace the markers and never touch the user's."""
    if args.options != "yes":
        skip("onsets of the one-step import: needs a korval with options")
        return
    scene = bpy.context.scene
    scene.timeline_markers.clear()
    scene.timeline_markers.new("F_01", frame=3)  # the user's own, one of them named alike
    scene.timeline_markers.new("onset", frame=7)
    scene.timeline_markers.new("KORVAL onset", frame=9)
    users = other_markers()
    for fps, levels, numbers, offset in ((24, "MUSIC", ["--levels=music", "--fps=24", "1"], 0),
                                         (25, "DECIBELS", ["2"], 5)):
        set_scene_rate(fps, 1.0)
        _, (tempo, onsets) = run_onsets(args.korval, args.song, numbers + ["1", "0", "0"])
        what = "%s song import at %d fps" % (levels, fps)
        check(len(onsets) >= 8 and tempo > 0, "%s: the program finds the beat (%r, %d onsets)"
              % (what, tempo, len(onsets)))
        result = import_song(args.song, target="BARS", levels=levels, band_count="16",
                             frame_offset=offset, markers="ONSETS")
        check(result == {"FINISHED"}, "%s finished" % what)
        bars = bars_of_import()
        parents = {bar.parent for bar in bars}
        check(len(parents) == 1 and None not in parents, "%s: the bars share a parent: %s"
              % (what, parents))
        holder = bars[0].parent if bars and bars[0].parent else bars[0]
        check(tuple(holder.matrix_world.translation) == (0.0, 0.0, 0.0),
              "%s: the parent stands at the origin" % what)
        check_onsets(holder, onsets, offset, tempo, True, what)
        check(other_markers() == users, "%s: the user's markers stay: %s" % (what,
                                                                               other_markers()))
        labels = draw_sidebar(module)
        check("Tempo %.1f bpm" % tempo in labels and "%d onset markers" % len(onsets) in labels,
              "%s: the sidebar shows the tempo and markers: %s" % (what, labels))

    result = import_song(args.song, target="BARS", levels="DECIBELS", band_count="16",
                         frame_offset=5, markers="NONE")
    check(result == {"FINISHED"} and onset_markers() == [],
          "without markers the markers go: %s" % onset_markers()[:4])
    check_onsets(bars_of_import()[0].parent, onsets, 5, tempo, False, "no markers")

    probe = new_probe("onset properties")
    import_song(args.song, target="PROPERTIES", levels="DECIBELS", band_count="16",
                frame_offset=5, markers="ONSETS")
    check_onsets(probe, onsets, 5, tempo, True, "song to properties")
    check(other_markers() == users, "the user's markers stay after all: %s" % other_markers())


def older_program(prefix, version, options, refused, korval):
    """A stand-in for an older program: its --version names `version` and lists `options`
    and WAVE alone as its inputs; it refuses the option `refused` as unknown and runs the
    program `korval` for everything else."""
    older = os.path.join(tempfile.mkdtemp(prefix=prefix), "korval")
    with open(older, "w") as stream:
        stream.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'korval %s'; "
                     "echo 'Options: %s'; echo 'Inputs: wav'; exit 0; fi\n"
                     "for a in \"$@\"; do case \"$a\" in %s*) "
                     "echo 'Error: unknown option %s.'; exit 1;; esac; done\n"
                     "exec '%s' \"$@\"\n" % (version, options, refused, refused, korval))
    os.chmod(older, 0o755)
    return older


def test_song_without_onsets(args):
    """A program whose --version lists options but no --onsets: the import works, without
    markers, and the markers and tempo of the song before go with its strip."""
    if args.options != "yes":
        return
    prefs = bpy.context.preferences.addons[ADDON].preferences
    older = older_program("korval-older-", "1.0.1", "--levels --fps --input --skip", "--onsets",
                          args.korval)
    set_scene_rate(25, 1.0)
    import_song(args.song, target="BARS", levels="DECIBELS", band_count="8", markers="ONSETS")
    check(onset_markers() != [] and "KORVAL tempo" in bpy.context.scene,
          "markers before the older program")
    prefs.program = older
    try:
        result = import_song(args.song, target="BARS", levels="DECIBELS", band_count="8",
                             markers="ONSETS")
    finally:
        prefs.program = args.korval
    check(result == {"FINISHED"}, "a program without --onsets imports the song")
    check(onset_markers() == [] and "KORVAL tempo" not in bpy.context.scene,
          "the older program's import leaves no markers or tempo of the song before")
    parent = bars_of_import()[0].parent
    check(parent is not None and fcurve(parent, '["onset"]') is None and "onset" not in parent,
          "no pulse without onsets")


def test_data_file_onsets(args):
    """The data file import reads the onset file named beside it; a damaged or missing
    one, or one of another frame rate, is refused with the scene as it was."""
    set_scene_rate(25, 1.0)
    folder, (tempo, onsets) = run_onsets(args.korval, args.song, ["2", "2", "0", "0"])
    data = os.path.join(folder, "FFTDATA.rtf")
    probe = new_probe("data onsets")
    result = import_file(data, target="PROPERTIES", onsets="song.onsets", frame_offset=2,
                         markers="ONSETS")
    check(result == {"FINISHED"}, "data file with onsets imported")
    check_onsets(probe, onsets, 2, tempo, True, "data file to properties")
    import_file(data, target="BARS", onsets=os.path.join(folder, "song.onsets"),
                markers="ONSETS")
    check_onsets(bars_of_import()[0].parent, onsets, 0, tempo, True, "data file as bars")

    # Without an onset file the import keeps the timeline as it is; the object's pulse goes.
    import_file(data, target="PROPERTIES")
    check(len(onset_markers()) == len(onsets), "a data import without onsets keeps markers")
    check(fcurve(probe, '["onset"]') is None and "onset" not in probe,
          "re-keying the object without onsets removes its pulse")

    with open(os.path.join(folder, "song.onsets")) as stream:
        lines = stream.read().splitlines()
    damaged = os.path.join(folder, "damaged.onsets")
    with open(damaged, "w") as stream:
        stream.write("\n".join(lines[:5] + ["12 0.5"] + lines[5:]) + "\n")
    markers = onset_markers()
    before = scene_state()
    for options, words in (({"onsets": "damaged.onsets"}, ["damaged.onsets, line 6",
                                                           "FRAME SECONDS STRENGTH"]),
                           ({"onsets": "gone.onsets"}, ["Cannot read the onset file",
                                                        "gone.onsets"]),
                           ({"onsets": "FFTDATA.rtf"}, ["FFTDATA.rtf, line 2"]),
                           ({"onsets": "song.onsets", "timing": "NTSC"},
                            ["at 25 fps", "at 29.97 fps", "Timing NTSC"])):
        try:
            import_file(data, target="BARS", **options)
            check(False, "%s refused" % options)
        except RuntimeError as error:
            for word in words:
                check(word in str(error), "message '%s' in: %s" % (word, error))
        check(scene_state() == before and onset_markers() == markers,
              "scene unchanged after: %s" % words[0])


# Grooves whose bars are known (make_groove.py): tempo, beats to the bar, the scene's
# frame rate, the levels and the frame offset of the import.
GROOVES = ((120.0, 4, 24, "MUSIC", 0),
           (150.0, 3, 25, "DECIBELS", 3))
GROOVE_LEAD = 0.5  # seconds of silence before the first bar


def make_groove(bpm, meter):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_groove as maker
    path = os.path.join(tempfile.mkdtemp(prefix="korval-groove-"), "groove.wav")
    maker.main(path, bpm, meter)
    return path


def read_beats(path):
    """An independent reading of a beat file: (tempo, meter, [(frame, seconds, bar, beat)])."""
    tempo, meter, found = None, None, []
    with open(path, encoding="ascii") as stream:
        for line in stream:
            if line.startswith("# tempo "):
                tempo = float(line.split()[2])
            elif line.startswith("# meter "):
                meter = int(line.split()[2])
            elif line.strip() and not line.startswith("#"):
                frame, seconds, bar, beat = line.split()
                found.append((int(frame), float(seconds), int(bar), int(beat)))
    return tempo, meter, found


def run_beats(korval, wave, args):
    """The folder of a run by hand with --beats=song.beats, and its (tempo, meter, beats)."""
    folder = tempfile.mkdtemp(prefix="korval-beats-")
    shutil.copyfile(wave, os.path.join(folder, "audio.wav"))
    subprocess.run([korval, "--beats=song.beats", "--onsets=song.onsets"] + args, cwd=folder,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                   timeout=60)
    return folder, read_beats(os.path.join(folder, "song.beats"))


def korval_markers():
    """The add-on's markers of the scene by kind: {"bar": [(name, frame)], ...}."""
    found = {"bar": [], "beat": [], "onset": []}
    for marker in bpy.context.scene.timeline_markers:
        words = marker.name.split(" ")
        if len(words) != 3 or words[0] != "KORVAL" or words[1] not in found:
            continue
        number = words[2].split(".") if words[1] == "beat" else [words[2]]
        if all(part.isdigit() for part in number) and len(number) == (2 if words[1] == "beat"
                                                                      else 1):
            found[words[1]].append((marker.name, marker.frame))
    return {kind: sorted(items, key=lambda item: item[1]) for kind, items in found.items()}


def user_markers():
    ours = {name for items in korval_markers().values() for name, _ in items}
    return sorted((m.name, m.frame) for m in bpy.context.scene.timeline_markers
                  if m.name not in ours)


def check_pulse(holder, name, frames, what):
    curve = fcurve(holder, '["%s"]' % name)
    check(curve is not None and name in holder, "%s: %s keyed on %s" % (what, name,
                                                                         holder.name))
    if curve is None or not frames:
        return
    wrong = [(f, curve.evaluate(f)) for f in range(frames[0] - 3, frames[-1] + 8)
             if abs(curve.evaluate(f) - pulse_at(frames, [1.0] * len(frames), f)) > 1e-6]
    check(not wrong, "%s: %s is the pulse on every frame: %s" % (what, name, wrong[:4]))


def check_beats(holder, beats, offset, choice, what):
    """Markers of `choice`, the beat and bar pulses on `holder` and the meter of an
    import of the beat file's `beats` (tempo, meter, lines) at `offset`."""
    tempo, meter, lines = beats
    starts = [line for line in lines if line[3] == 1]
    expected = {"bar": [], "beat": [], "onset": []}
    if choice == "BARS":
        expected["bar"] = [("KORVAL bar %d" % bar, frame + offset)
                           for frame, _, bar, _ in starts]
    elif choice == "BEATS":
        expected["beat"] = [("KORVAL beat %d.%d" % (bar, beat), frame + offset)
                            for frame, _, bar, beat in lines]
    found = korval_markers()
    if choice != "ONSETS":
        check(found == expected, "%s: %s markers %s, expected %s" % (
            what, choice, {k: v[:4] for k, v in found.items()},
            {k: v[:4] for k, v in expected.items()}))
    else:
        check(found["bar"] == [] and found["beat"] == [] and found["onset"] != [],
              "%s: onset markers alone" % what)
    names = [name for items in found.values() for name, _ in items]
    check(len(names) == len(set(names)), "%s: the markers' names are unique" % what)
    check(bpy.context.scene.get("KORVAL meter") == meter
          and bpy.context.scene.get("KORVAL tempo") == tempo,
          "%s: meter %r and tempo %r on the scene, file %r %r" % (
              what, bpy.context.scene.get("KORVAL meter"), bpy.context.scene.get("KORVAL tempo"),
              meter, tempo))
    check_pulse(holder, "beat", [frame + offset for frame, _, _, _ in lines], what)
    check_pulse(holder, "bar", [frame + offset for frame, _, _, _ in starts], what)


def check_recipes(beats, offset):
    """The guide's camera cut every bar and pulse on every beat, run on the last import."""
    scene = bpy.context.scene
    for name in ("shot A", "shot B"):
        scene.collection.objects.link(bpy.data.objects.new(name, bpy.data.cameras.new(name)))
    # As docs/blender.md gives them.
    cameras = [o for o in scene.objects if o.type == "CAMERA"]
    bars = sorted((m for m in scene.timeline_markers
                   if re.fullmatch(r"KORVAL bar \d+", m.name)), key=lambda m: m.frame)
    for number, marker in enumerate(bars):
        marker.camera = cameras[number % len(cameras)]
    row = bpy.data.objects["KORVAL row"]
    for axis in range(3):
        driver = row.driver_add("scale", axis).driver
        driver.type = "SCRIPTED"
        for name in ("beat", "bar"):
            variable = driver.variables.new()
            variable.name = name
            variable.targets[0].id = row
            variable.targets[0].data_path = '["%s"]' % name
        driver.expression = "1 + 0.1 * beat + 0.1 * bar"

    _, _, lines = beats
    starts = [frame + offset for frame, _, _, beat in lines if beat == 1]
    others = [frame + offset for frame, _, _, beat in lines if beat != 1]
    seen = []
    for number, frame in enumerate(starts[:4]):
        scene.frame_set(frame)
        seen.append((scene.camera.name if scene.camera else None,
                     round(row.evaluated_get(bpy.context.evaluated_depsgraph_get()).scale[0], 4)))
    want = [(cameras[n % len(cameras)].name, 1.2) for n in range(len(seen))]
    check(seen == want, "a cut every bar and the row's swell on it: %s, expected %s"
          % (seen, want))
    scene.frame_set(others[1])
    scale = row.evaluated_get(bpy.context.evaluated_depsgraph_get()).scale[0]
    scene.frame_set(others[1] + 2)
    later = row.evaluated_get(bpy.context.evaluated_depsgraph_get()).scale[0]
    check(abs(scale - 1.1) < 1e-4 and abs(later - 1.05) < 1e-4,
          "the pulse on a beat inside the bar: %.4f, two frames on %.4f" % (scale, later))
    row.driver_remove("scale")


def test_song_bars(args, module):
    """Grooves whose bars are known: the program finds them, and the one-step import puts
    a marker on the frame of each bar's first beat ("KORVAL bar N"), keys the beat and bar
    pulses beside the onset pulse and shows the tempo and meter; the choice of beats or
    onsets replaces the markers, and the user's stay."""
    if args.options != "yes":
        skip("bars of the one-step import: needs a korval with options")
        return
    scene = bpy.context.scene
    scene.timeline_markers.clear()
    for name, frame in (("KORVAL bar", 2), ("KORVAL bar 2 intro", 4), ("bar 1", 6),
                        ("KORVAL beat 3", 8), ("KORVAL beat 1.x", 10)):
        scene.timeline_markers.new(name, frame=frame)
    users = user_markers()
    for bpm, meter, fps, levels, offset in GROOVES:
        song = make_groove(bpm, meter)
        set_scene_rate(fps, 1.0)
        numbers = (["--levels=music", "--fps=%d" % fps, "1"] if levels == "MUSIC"
                   else ["--fps=%d" % fps, "2"])
        folder, beats = run_beats(args.korval, song, numbers + ["2", "0", "0"])
        tempo, found_meter, lines = beats
        what = "%g bpm in %d, %s at %d fps" % (bpm, meter, levels, fps)
        bar_seconds = meter * 60.0 / bpm
        starts = [seconds for _, seconds, _, beat in lines if beat == 1]
        known = [GROOVE_LEAD + n * bar_seconds for n in range(len(starts))]
        check(abs(tempo - bpm) < 0.01 * bpm and found_meter == meter and len(starts) == 10
              and all(abs(a - b) < 0.02 for a, b in zip(starts, known)),
              "%s: the program finds the known bars: tempo %r, meter %r, bars at %s"
              % (what, tempo, found_meter, starts[:4]))
        for frame, seconds, _, _ in lines:
            if int(seconds * fps) + 1 != frame:
                check(False, "%s: frame %d holds %.3f s" % (what, frame, seconds))
                break
        for choice in ("BARS", "BEATS", "ONSETS", "NONE"):
            options = {} if choice == "BARS" else {"markers": choice}  # bars by default
            result = import_song(song, target="BARS", levels=levels, band_count="16",
                                 frame_offset=offset, **options)
            check(result == {"FINISHED"}, "%s, %s markers: finished" % (what, choice))
            holder = bars_of_import()[0].parent
            check_beats(holder, beats, offset, choice, "%s, %s markers" % (what, choice))
            check(fcurve(holder, '["onset"]') is not None, "%s: the onset pulse stays" % what)
            check(user_markers() == users, "%s: the user's markers stay: %s"
                  % (what, user_markers()))
        import_song(song, target="BARS", levels=levels, band_count="16", frame_offset=offset)
        labels = draw_sidebar(module)
        check("Tempo %.1f bpm" % tempo in labels
              and "Meter %d (%d beats to the bar)" % (meter, meter) in labels
              and "10 bar markers" in labels,
              "%s: the sidebar shows the tempo, meter and markers: %s" % (what, labels))
    check_recipes(beats, offset)
    probe = new_probe("beat properties")
    import_song(song, target="PROPERTIES", levels=levels, band_count="16", frame_offset=offset)
    check_beats(probe, beats, offset, "BARS", "song to properties")
    check(user_markers() == users, "the user's markers stay after all: %s" % user_markers())


def test_song_without_beats(args):
    """A program whose --version lists --onsets but not --beats: the import has onsets and
    no bar markers, beat pulses or meter, not even those of the song before."""
    if args.options != "yes":
        return
    prefs = bpy.context.preferences.addons[ADDON].preferences
    older = older_program("korval-nobeats-", "1.1.0", "--levels --fps --input --skip --onsets",
                          "--beats", args.korval)
    set_scene_rate(25, 1.0)
    import_song(args.song, target="BARS", levels="DECIBELS", band_count="8")
    check(korval_markers()["bar"] != [] and "KORVAL meter" in bpy.context.scene,
          "bar markers before the program without --beats")
    prefs.program = older
    try:
        result = import_song(args.song, target="BARS", levels="DECIBELS", band_count="8")
    finally:
        prefs.program = args.korval
    parent = bars_of_import()[0].parent
    check(result == {"FINISHED"} and korval_markers() == {"bar": [], "beat": [], "onset": []}
          and "KORVAL meter" not in bpy.context.scene and "KORVAL tempo" in bpy.context.scene,
          "without --beats: no markers of the song before, no meter, the onsets' tempo")
    check(fcurve(parent, '["onset"]') is not None and fcurve(parent, '["beat"]') is None
          and "bar" not in parent, "without --beats: the onset pulse alone")


def test_data_file_beats(args, loader):
    """The data file import reads the beat file named beside it; a damaged or missing one,
    or one of another frame rate, is refused with the scene as it was; an import without
    beats but with onsets takes the bar markers of the one before."""
    if args.options != "yes":
        return
    set_scene_rate(25, 1.0)
    folder, beats = run_beats(args.korval, make_groove(120.0, 4), ["2", "2", "0", "0"])
    data = os.path.join(folder, "FFTDATA.rtf")
    probe = new_probe("data beats")
    result = import_file(data, target="PROPERTIES", beats="song.beats", frame_offset=2)
    check(result == {"FINISHED"}, "data file with beats imported")
    check_beats(probe, beats, 2, "BARS", "data file to properties")
    import_file(data, target="BARS", beats=os.path.join(folder, "song.beats"),
                onsets="song.onsets", markers="BEATS")
    check_beats(bars_of_import()[0].parent, beats, 0, "BEATS", "data file as bars")
    bpy.context.view_layer.objects.active = probe
    reports = Reports()
    load(loader, data, reports, target="PROPERTIES", onsets="song.onsets")
    check(any("no beat file, so no bar markers" in text for text in reports.of("WARNING")),
          "bar markers without a beat file are named as missing: %s" % reports.items)
    check(korval_markers()["bar"] == [] and korval_markers()["beat"] == []
          and fcurve(probe, '["beat"]') is None and "bar" not in probe,
          "an import with onsets and no beats takes the old beat markers and the pulses")

    with open(os.path.join(folder, "song.beats")) as stream:
        lines = stream.read().splitlines()
    damaged = os.path.join(folder, "damaged.beats")
    with open(damaged, "w") as stream:
        stream.write("\n".join(lines[:6] + ["61 2.500 2 5"] + lines[6:]) + "\n")
    before = scene_state()
    for options, words in (({"beats": "damaged.beats"}, ["damaged.beats, line 7",
                                                         "beat '5' is not a beat of a bar of 4"]),
                           ({"beats": "gone.beats"}, ["Cannot read the beat file",
                                                      "gone.beats"]),
                           ({"beats": "song.onsets"}, ["song.onsets, line 1",
                                                       "found '# korval onsets"]),
                           ({"beats": "song.beats", "timing": "NTSC"},
                            ["The beat file", "at 25 fps", "at 29.97 fps"])):
        try:
            import_file(data, target="BARS", **options)
            check(False, "%s refused" % options)
        except RuntimeError as error:
            for word in words:
                check(word in str(error), "message '%s' in: %s" % (word, error))
        check(scene_state() == before, "scene unchanged after: %s" % words[0])


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    for option in ("--addon", "--korval", "--song", "--flac", "--mp3", "--render",
                   "--song-render"):
        parser.add_argument(option)
    parser.add_argument("--install", choices=("legacy", "extension"), default="legacy")
    parser.add_argument("--options", choices=("yes", "no"), default="no")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("pal_db")
    parser.add_argument("ntsc")
    args = parser.parse_args(argv)

    global ADDON
    name, module = install(args.addon, args.install)
    ADDON = name
    bpy.context.preferences.addons[name].preferences.program = args.korval
    loader = sys.modules[name + ".import_fftdata"]
    if args.quick:
        test_properties_pal_db(args.pal_db)
    else:
        test_panels(module)
        test_entries(module)
        rows = test_properties_pal_db(args.pal_db)
        test_properties_ntsc_subset_offset(args.ntsc)
        test_octave_groups(args.pal_db, rows)
        test_cr_lf_file_matches(args.pal_db, rows)
        short = test_refused_files(args.pal_db)
        test_short_file_with_warning(loader, short)
        test_sync_warning(loader, args.song, args.pal_db, args.ntsc)
        test_bars_follow_the_file(args.pal_db, rows)
        test_flac_decodes_exactly(args)
        test_song_classic(args, read_records(args.ntsc)[1])
        test_song_music(args)
        test_song_without_options(args)
        test_song_errors(args, name)
        test_reimports_leave_nothing(args)
        test_song_onsets(args, module)
        test_song_without_onsets(args)
        test_data_file_onsets(args)
        test_song_bars(args, module)
        test_song_without_beats(args)
        test_data_file_beats(args, loader)
        render_default_bars(lambda: import_file(args.ntsc, target="BARS", timing="NTSC"),
                            os.path.abspath(args.render), "data file")
        set_scene_rate(24, 1.0)
        levels = "MUSIC" if args.options == "yes" else "AMPLITUDE"
        render_default_bars(lambda: import_song(args.mp3, target="BARS", levels=levels,
                                                band_count="16"),
                            os.path.abspath(args.song_render), "one-step MP3 import")
        test_first_view(args)

    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all add-on checks passed in Blender %s%s" % (
        bpy.app.version_string, " (%d skipped)" % len(skipped) if skipped else ""))


try:
    main()
except SystemExit:
    raise
except BaseException as error:  # a crash of the test itself is a failure too
    import traceback
    traceback.print_exc()
    print("test stopped:", error)
    sys.exit(1)
sys.exit(0)
