"""The one-step import as a user runs it, in a Blender with a window (under Xvfb).

blender --factory-startup --python ui_test.py -- \
    --addon ADDON.zip --install legacy|extension --korval PROGRAM --song SONG --out DIR

Opens the song import's file browser from the 3D view, takes a screenshot of it (its
option panels), sets classic amplitude levels with 16 bands and confirms; the run then
goes on while Blender keeps drawing (the modal path, with progress in the status bar).
Checks the bars, the sound strip and audio sync once the run is over, takes a screenshot
of the window; then starts a run of a program that does not end and opens a new file,
which cancels the run; and writes DIR/ui-result.txt: "passed", or one failed check per line.
"""

import argparse
import os
import signal
import sys
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import install, run_scenario, strip_frames  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
parser = argparse.ArgumentParser()
for option in ("--addon", "--korval", "--song", "--out"):
    parser.add_argument(option, required=True)
parser.add_argument("--long-song", help="a song of several minutes in a compressed format")
parser.add_argument("--install", choices=("legacy", "extension"), default="legacy")
args = parser.parse_args(argv)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    print("ui:", "ok" if condition else "FAIL", what, flush=True)


def finish():
    with open(os.path.join(args.out, "ui-result.txt"), "w") as stream:
        stream.write("\n".join(failures) + "\n" if failures else "passed\n")
    bpy.ops.wm.quit_blender()


def area_of(kind):
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == kind:
                return window, area
    return None, None


def screenshot(kind, name):
    window, area = area_of(kind)
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.screen.screenshot(filepath=os.path.join(args.out, name))


def sound_strips(scene):
    editor = scene.sequence_editor
    if editor is None:
        return []
    strips = editor.strips_all if hasattr(editor, "strips_all") else editor.sequences_all
    return [s for s in strips if s.type == "SOUND"]


def open_browser():
    window, area = area_of("VIEW_3D")
    with bpy.context.temp_override(window=window, area=area):
        result = bpy.ops.import_anim.korval_song("INVOKE_DEFAULT", filepath=args.song)
    check(result == {"RUNNING_MODAL"}, "the file browser opens (%s)" % result)


def confirm():
    window, area = area_of("FILE_BROWSER")
    check(area is not None, "a file browser is shown")
    if area is None:
        return False
    screenshot("FILE_BROWSER", "browser.png")
    operator = area.spaces.active.active_operator
    check(operator is not None and operator.bl_idname == "IMPORT_ANIM_OT_korval_song",
          "the browser runs the song import")
    operator.levels = "AMPLITUDE"
    operator.band_count = "16"
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.file.execute()
    # With a window the run goes on after the browser closes; the bars come later.
    check(not imported(), "the run goes on in the background")
    return True


def imported():
    return [o for o in bpy.data.objects if o.name.startswith("KORVAL bar")]


def check_import():
    scene = bpy.context.scene
    check(len(imported()) == 16, "16 bars after the run, found %d" % len(imported()))
    strips = sound_strips(scene)
    check(len(strips) == 1 and strip_frames(strips[0])[0] == 1,
          "one sound strip from frame 1: %s" % [(s.name, strip_frames(s)[0]) for s in strips])
    check(scene.sync_mode == "AUDIO_SYNC", "audio sync on")
    scene.frame_set(40)
    screenshot("VIEW_3D", "window.png")


def markers_on_the_timeline():
    """The song's bars as markers on the timeline (the default), the pulses' keys beside
    them (the bars' parent selected): a screenshot of the window, timeline.png."""
    scene = bpy.context.scene
    markers = sorted((m.frame, m.name) for m in scene.timeline_markers
                     if m.name.startswith("KORVAL "))
    check(len(markers) >= 3 and all(name.startswith("KORVAL bar ") for _, name in markers),
          "bar markers on the timeline, and no others: %s" % markers[:6])
    row = bpy.data.objects.get("KORVAL row")
    check(row is not None and all(name in row for name in ("onset", "beat", "bar")),
          "the bars' parent carries the onset, beat and bar pulses")
    if row is not None:
        for obj in bpy.context.view_layer.objects:
            obj.select_set(False)
        row.select_set(True)
        bpy.context.view_layer.objects.active = row
    window, view = area_of("VIEW_3D")
    with bpy.context.temp_override(window=window, area=view):  # a tall timeline below
        bpy.ops.screen.area_split(direction="HORIZONTAL", factor=0.35)
    yield 0.3
    lower = min((a for a in window.screen.areas if a.type == "VIEW_3D"), key=lambda a: a.y)
    lower.ui_type = "TIMELINE"
    yield 0.3
    region = next(r for r in lower.regions if r.type == "WINDOW")
    with bpy.context.temp_override(window=window, area=lower, region=region):
        bpy.ops.action.view_all()
    if markers:
        scene.frame_set(markers[min(4, len(markers) - 1)][0])
    yield 0.5
    screenshot("VIEW_3D", "timeline.png")


def slow_program():
    """A stand-in for korval that answers --version as korval does and then runs on and
    on, writing its process id and folder first."""
    path = os.path.join(args.out, "slow-korval")
    with open(path, "w") as stream:
        stream.write("#!/bin/sh\n"
                     "if [ \"$1\" = --version ]; then exec '%s' --version; fi\n" % args.korval +
                     "pwd >%s/slow-folder.txt\n"
                     "echo $$ >%s/slow-pid.txt\n"
                     "exec sleep 60\n" % (args.out, args.out))
    os.chmod(path, 0o755)
    return path


def read_text(name):
    try:
        with open(os.path.join(args.out, name)) as stream:
            return stream.read().strip()
    except OSError:
        return ""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def cancelled_by_a_new_file():
    """Blender cancels a running import when another file is opened: the program
    stops and its folder goes."""
    prefs = bpy.context.preferences.addons[addon_name].preferences
    prefs.program = slow_program()
    window, area = area_of("VIEW_3D")
    with bpy.context.temp_override(window=window, area=area):
        result = bpy.ops.import_anim.korval_song("EXEC_DEFAULT", filepath=args.song,
                                                 levels="AMPLITUDE")
    check(result == {"RUNNING_MODAL"}, "the slow run goes on in the background (%s)" % result)
    for _ in range(100):
        if read_text("slow-pid.txt"):
            break
        yield 0.1
    pid, folder = int(read_text("slow-pid.txt") or 0), read_text("slow-folder.txt")
    check(pid > 0 and alive(pid), "the slow program runs")
    bpy.ops.wm.read_homefile()
    yield 0.5
    check(pid > 0 and not alive(pid), "opening a file stops the program")
    if pid > 0 and alive(pid):
        os.kill(pid, signal.SIGKILL)
    check(folder != "" and not os.path.exists(folder),
          "opening a file removes the run's folder %s" % folder)


def decoders(song):
    """Process ids of the Blenders that decode `song` for the add-on."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as stream:
                words = stream.read().split(b"\0")
        except OSError:
            continue
        if any(w.endswith(b"decode_song.py") for w in words) and song.encode() in words:
            found.append(int(entry))
    return found


def decoding_goes_on_beside():
    """A long song is decoded while Blender keeps drawing: a timer ticks on."""
    prefs = bpy.context.preferences.addons[addon_name].preferences
    prefs.program = args.korval
    window, area = area_of("VIEW_3D")
    started = time.monotonic()
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.import_anim.korval_song("EXEC_DEFAULT", filepath=args.long_song,
                                        levels="AMPLITUDE")
    ticks = [started, time.monotonic()]
    while len(imported()) != 32 and ticks[-1] - started < 240:
        yield 0.02
        ticks.append(time.monotonic())
    # The last pause is the keying of the bars once the data file is there.
    gaps = [b - a for a, b in zip(ticks, ticks[1:])][:-1] or [0.0]
    logged = [op.bl_idname for op in bpy.context.window_manager.operators]
    check("SOUND_OT_mixdown" not in logged, "no mixdown of the add-on's in the Info log: %s"
          % logged)
    check(len(imported()) == 32, "the long song imported (%d bars)" % len(imported()))
    check(max(gaps) < 0.45, "Blender kept drawing while the song of %s was decoded and "
          "analysed in %.1f s: longest pause %.2f s" % (os.path.basename(args.long_song),
                                                      ticks[-1] - started, max(gaps)))
    check([s.filepath for s in bpy.data.sounds] == [args.long_song],
          "the re-import leaves the new song's sound alone: %s"
          % [s.filepath for s in bpy.data.sounds])


def wave_only_program():
    """The program as a build that reads only WAVE files: its --version lists wav alone,
    so that Blender decodes any compressed song, whatever its format and this Blender; it
    fails a compressed song given to it."""
    path = os.path.join(args.out, "wave-only-korval")
    with open(path, "w") as stream:
        stream.write('#!/bin/sh\nif [ "$1" = --version ]; then "%s" --version | '
                     'sed "s/^Inputs:.*/Inputs: wav/"; exit 0; fi\n'
                     'case "$1" in --input=*.wav) ;; --input=*) exit 1;; esac\n'
                     'exec "%s" "$@"\n' % (args.korval, args.korval))
    os.chmod(path, 0o755)
    return path


def decoding_cancelled_by_a_new_file():
    """Opening a file while a song is decoded stops the decoding Blender."""
    prefs = bpy.context.preferences.addons[addon_name].preferences
    prefs.program = wave_only_program()
    window, area = area_of("VIEW_3D")
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.import_anim.korval_song("EXEC_DEFAULT", filepath=args.long_song,
                                        levels="AMPLITUDE")
    for _ in range(100):
        if decoders(args.long_song):
            break
        yield 0.02
    running = decoders(args.long_song)
    check(running != [], "a Blender decodes the long song")
    bpy.ops.wm.read_homefile()
    yield 0.5
    check(decoders(args.long_song) == [], "opening a file stops the decoding (%s left)"
          % decoders(args.long_song))
    for pid in decoders(args.long_song):
        os.kill(pid, signal.SIGKILL)
    prefs.program = args.korval


def scenario():
    open_browser()
    yield 1.0
    if not confirm():
        return
    yield 1.0
    for _ in range(120):
        if imported():
            break
        yield 0.5
    check_import()
    yield from markers_on_the_timeline()
    if args.long_song:
        yield from decoding_goes_on_beside()
        yield from decoding_cancelled_by_a_new_file()
    yield from cancelled_by_a_new_file()


addon_name = "korval_fftdata"


def main():
    global addon_name
    addon_name = install(args.addon, args.install)
    bpy.context.preferences.addons[addon_name].preferences.program = args.korval
    bpy.context.scene.render.fps = 25
    run_scenario(scenario(), failures, finish, first_interval=2.0, persistent=True)


main()
