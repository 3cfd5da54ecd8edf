"""The one-step import as a user runs it, in a Blender with a window (under Xvfb).

blender --factory-startup --python ui_test.py -- \
    --addon ADDON.zip --install legacy|extension --korval PROGRAM --song SONG --out DIR

Opens the song import's file browser from the 3D view, takes a screenshot of it (its
option panels), sets classic amplitude levels with 16 bands and confirms; the run then
goes on while Blender keeps drawing (the modal path, with progress in the status bar).
Checks the bars, the sound strip and audio sync once the run is over, takes a screenshot
of the window, and writes DIR/ui-result.txt: "passed", or one failed check per line.
"""

import argparse
import os
import sys
import traceback

import bpy

argv = sys.argv[sys.argv.index("--") + 1:]
parser = argparse.ArgumentParser()
for option in ("--addon", "--korval", "--song", "--out"):
    parser.add_argument(option, required=True)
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
    check(len(strips) == 1 and strips[0].frame_final_start == 1,
          "one sound strip from frame 1: %s" % [(s.name, s.frame_final_start) for s in strips])
    check(scene.sync_mode == "AUDIO_SYNC", "audio sync on")
    scene.frame_set(40)
    screenshot("VIEW_3D", "window.png")


steps = [open_browser, confirm]
state = {"step": 0, "waited": 0}


def tick():
    try:
        if state["step"] < len(steps):
            if steps[state["step"]]() is False:
                finish()
                return None
            state["step"] += 1
            return 1.0
        if not imported() and state["waited"] < 120:
            state["waited"] += 1
            return 0.5
        check_import()
    except Exception:
        failures.append(traceback.format_exc())
        print(failures[-1], flush=True)
    finish()
    return None


def main():
    if args.install == "extension":
        bpy.ops.extensions.package_install_files(filepath=args.addon, repo="user_default",
                                                 enable_on_install=True)
        name = "bl_ext.user_default.korval_fftdata"
    else:
        bpy.ops.preferences.addon_install(filepath=args.addon, overwrite=True)
        bpy.ops.preferences.addon_enable(module="korval_fftdata")
        name = "korval_fftdata"
    bpy.context.preferences.addons[name].preferences.program = args.korval
    bpy.context.scene.render.fps = 25
    bpy.app.timers.register(tick, first_interval=2.0)


main()
