"""A picture of the bar markers of a one-step import, in a Blender with a window under
Xvfb started with -fbdir (Blender 5.x's own screenshot comes out black there).

xvfb -fbdir DIR ... blender --factory-startup --python shot_bar_markers.py -- \
    --addon ADDON.zip --korval PROGRAM --song SONG --framebuffer DIR/Xvfb_screen0 --out PNG

Imports SONG in one step with every option at its default at 25 fps, selects the bars'
parent, splits the 3D view for a tall timeline and writes the screen as PNG.
"""

import argparse
import os
import struct
import sys
import zlib

import bpy
import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import install, run_scenario  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
parser = argparse.ArgumentParser()
for option in ("--addon", "--korval", "--song", "--framebuffer", "--out"):
    parser.add_argument(option, required=True)
args = parser.parse_args(argv)
failures = []


def area_of(kind):
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == kind:
                return window, area
    return None, None


def xwd_to_png(source, target):
    """The Xvfb screen (an XWD image of 24 bits in 32) as an RGB PNG."""
    with open(source, "rb") as stream:
        data = stream.read()
    fields = struct.unpack(">25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    bits, line, colours = fields[11], fields[12], fields[19]
    if bits != 32:
        raise ValueError("a screen of %d bits per pixel" % bits)
    start = header + 12 * colours
    pixels = numpy.frombuffer(data, numpy.uint8, line * height, start).reshape(height, line)
    rgb = pixels[:, :width * 4].reshape(height, width, 4)[:, :, 2::-1]
    raw = b"".join(b"\0" + row.tobytes() for row in rgb)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(target, "wb") as stream:
        stream.write(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def finish():
    bpy.ops.wm.quit_blender()


def scenario():
    bpy.ops.wm.read_homefile()  # closes the splash screen
    bpy.context.scene.render.fps = 25
    yield 1.0
    window, view = area_of("VIEW_3D")
    with bpy.context.temp_override(window=window, area=view):
        bpy.ops.import_anim.korval_song("EXEC_DEFAULT", filepath=args.song)
    for _ in range(120):
        if bpy.data.objects.get("KORVAL row") is not None:
            break
        yield 0.5
    row = bpy.data.objects.get("KORVAL row")
    if row is None:
        failures.append("no import")
        return
    for obj in bpy.context.view_layer.objects:
        obj.select_set(False)
    row.select_set(True)
    bpy.context.view_layer.objects.active = row
    with bpy.context.temp_override(window=window, area=view):
        bpy.ops.screen.area_split(direction="HORIZONTAL", factor=0.35)
    yield 0.3
    lower = min((a for a in window.screen.areas if a.type == "VIEW_3D"), key=lambda a: a.y)
    lower.ui_type = "TIMELINE"
    yield 0.3
    region = next(r for r in lower.regions if r.type == "WINDOW")
    with bpy.context.temp_override(window=window, area=lower, region=region):
        bpy.ops.action.view_all()
    bars = sorted(m.frame for m in bpy.context.scene.timeline_markers
                  if m.name.startswith("KORVAL bar "))
    print("shot: %d bar markers" % len(bars), flush=True)
    if bars:
        bpy.context.scene.frame_set(bars[min(2, len(bars) - 1)])
    yield 1.5
    xwd_to_png(args.framebuffer, args.out)
    print("shot: wrote", args.out, flush=True)


def main():
    name = install(args.addon, "legacy")
    bpy.context.preferences.addons[name].preferences.program = args.korval
    run_scenario(scenario(), failures, finish, first_interval=2.0, persistent=True)


main()
