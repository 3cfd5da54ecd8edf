"""Benchmark: a song to 32 keyed bars with the add-on, against Blender's own "Bake Sound to
F-Curves" of the same 32 bands.  Times print; nothing fails on a time.

blender -b --factory-startup --python speed.py -- \
    --addon ADDON.zip --install legacy|extension --korval PROGRAM --song SONG.mp3 \
    [--tagged] [--bakes N]

Blender is started and the add-on enabled before any clock runs.  With --tagged the song
is first written again by Blender's audio library as an MP3 with a gapless header (the
header LAME and ffmpeg write).  The import (music levels, 32 bands, bars, the scene's 24
fps) runs three times; "speed: import" gives each time and Blender's own part of it, the
time not spent waiting for the program (which runs in a process of its own; with a
window Blender goes on drawing meanwhile; a decoding in the background runs in Blender's
time).  Then N of the 32 bands (all by default) are baked from the same song with
Blender's operator (graph.sound_to_samples, graph.sound_bake before 4.0) on a custom
property each, between the band edges of the program's music levels (40 Hz to 16 kHz,
evenly in log frequency); "speed: bake" gives the time for N bands and the estimate for
32.
"""

import argparse
import os
import sys
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import install, scratch_folder  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
parser = argparse.ArgumentParser()
for option in ("--addon", "--korval", "--song"):
    parser.add_argument(option, required=True)
parser.add_argument("--install", choices=("legacy", "extension"), default="legacy")
parser.add_argument("--tagged", action="store_true")
parser.add_argument("--bakes", type=int, default=32)
args = parser.parse_args(argv)

BANDS = 32


def tagged_copy(song):
    """`song` as an MP3 with a gapless header, written by Blender's audio library (`aud`),
    or where the build has none (Debian's 4.3) by a mixdown of a scratch scene."""
    path = os.path.join(scratch_folder(prefix="korval-speed-"), "tagged.mp3")
    try:
        import aud
    except ImportError:
        aud = None
    if aud is not None:
        aud.Sound(song).write(path, rate=44100, channels=aud.CHANNELS_STEREO,
                              format=aud.FORMAT_S16, container=aud.CONTAINER_MP3,
                              codec=aud.CODEC_MP3, bitrate=192000)
        return path
    scene = bpy.data.scenes.new("encode")
    editor = scene.sequence_editor_create()
    strips = editor.strips if hasattr(editor, "strips") else editor.sequences
    strip = strips.new_sound("song", song, 1, 1)
    end = strip.right_handle if hasattr(strip, "right_handle") else strip.frame_final_end
    scene.frame_start, scene.frame_end = 1, end - 1
    with bpy.context.temp_override(scene=scene):
        bpy.ops.sound.mixdown(filepath=path, check_existing=False, container="MP3",
                              codec="MP3", format="S16", bitrate=192)
    bpy.data.scenes.remove(scene)
    return path


def bars_keyed():
    bars = [o for o in bpy.context.scene.objects if o.name.startswith("KORVAL bar ")]
    keyed = [o for o in bars if o.animation_data and o.animation_data.action]
    return len(keyed)


def time_imports(song, name):
    """Each import's time, and the part of it Blender waits for the program: the time in
    the add-on's SongJob.wait (a decoding in the background runs before it, in Blender)."""
    jobs = sys.modules[name + ".song"].SongJob
    plain_wait, waited = jobs.wait, []

    def timed_wait(job, *args, **kwargs):
        started = time.perf_counter()
        try:
            return plain_wait(job, *args, **kwargs)
        finally:
            waited.append(time.perf_counter() - started)
    jobs.wait = timed_wait
    scene = bpy.context.scene
    scene.render.fps, scene.render.fps_base = 24, 1.0
    for attempt in range(3):
        waited.clear()
        started = time.perf_counter()
        result = bpy.ops.import_anim.korval_song(filepath=song, target="BARS", levels="MUSIC",
                                                 band_count="32")
        seconds = time.perf_counter() - started
        print("speed: import %d of %s: %.3f s, Blender's own time %.3f s (%.3f s waiting "
              "for the program), %s, %d bars keyed, frames %d..%d"
              % (attempt + 1, os.path.basename(song), seconds, seconds - sum(waited),
                 sum(waited), sorted(result), bars_keyed(), scene.frame_start,
                 scene.frame_end), flush=True)
    jobs.wait = plain_wait


def time_bakes(song):
    """Blender's own bake of each band into a custom property's F-curve."""
    scene = bpy.context.scene
    obj = bpy.data.objects.new("bake target", None)
    scene.collection.objects.link(obj)
    for band in range(1, BANDS + 1):
        obj["band_%02d" % band] = 0.0
        obj.keyframe_insert('["band_%02d"]' % band, frame=1)
    window = bpy.context.window_manager.windows[0] if bpy.context.window_manager.windows \
        else None
    area = window.screen.areas[0] if window else None
    if area is None:
        print("speed: SKIP bake: no window to hold a graph editor", flush=True)
        return
    area.type = "GRAPH_EDITOR"
    operator = (bpy.ops.graph.sound_to_samples if bpy.app.version >= (4, 0, 0)
                else bpy.ops.graph.sound_bake)
    action = obj.animation_data.action
    curves = list(action.fcurves) if hasattr(action, "fcurves") and len(action.fcurves) else []
    if not curves:  # Blender 4.4 on: the curves are in the slot's channel bag
        from bpy_extras.anim_utils import action_get_channelbag_for_slot
        curves = list(action_get_channelbag_for_slot(action, obj.animation_data.action_slot)
                      .fcurves)
    for o in scene.objects:
        o.select_set(o == obj)
    bpy.context.view_layer.objects.active = obj
    edges = [40.0 * (16000.0 / 40.0) ** (i / BANDS) for i in range(BANDS + 1)]
    total = 0.0
    for band in range(args.bakes):
        for index, curve in enumerate(curves):
            curve.select = index == band
        with bpy.context.temp_override(window=window, area=area,
                                       region=next(r for r in area.regions
                                                   if r.type == "WINDOW")):
            started = time.perf_counter()
            operator(filepath=song, low=edges[band], high=edges[band + 1])
            total += time.perf_counter() - started
    print("speed: bake of %d bands: %.3f s, %.3f s a band, %.1f s for %d bands"
          % (args.bakes, total, total / args.bakes, total / args.bakes * BANDS, BANDS),
          flush=True)


def main():
    name = install(args.addon, args.install)
    bpy.context.preferences.addons[name].preferences.program = args.korval
    song = tagged_copy(args.song) if args.tagged else args.song
    print("speed: Blender %s, song %s" % (bpy.app.version_string, song), flush=True)
    time_imports(song, name)
    scene = bpy.context.scene
    scene.frame_start = 1
    time_bakes(song)


main()
