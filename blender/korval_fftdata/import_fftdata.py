"""Builds the scene from a data file: bars or properties, timing, the song's sound strip.

`load` is the one entry point; the operators in __init__.py only collect its options.
"""

import colorsys
import math
import os

import bpy
from mathutils import Vector

from . import beats as beat_marks, compat, datafile, keyframes, levels, onsets as onset_marks

GROUP = "KORVAL"
BARS_MARK = "korval_bars"  # custom property of the collection an import of bars builds
STRIP_NAME = "KORVAL song"
# A sound strip and the data file may differ by this much before the import warns.
SYNC_TOLERANCE_SECONDS = 1.0
# The least scale a bar is keyed with: bars share one mesh, and Cycles fails on an
# instance whose transform cannot be inverted (a scale of 0).
MIN_BAR_SCALE = 1e-4


def bar_scales(levels):
    """Each level, or MIN_BAR_SCALE where it is nearer 0 (one list comprehension: an
    import keys thousands)."""
    least = MIN_BAR_SCALE
    return [v if v >= least or v <= -least else least for v in levels]


def property_name(band):
    return "band_%02d" % band


def _is_band_path(path):
    return path.startswith('["band_') and path.endswith('"]')


def keyframe_properties(obj, frames, bands, series):
    """One keyed custom property per band; those of an earlier import go first."""
    bag = compat.existing_channels(obj)
    if bag is not None:
        for curve in [c for c in bag.fcurves if _is_band_path(c.data_path)]:
            bag.fcurves.remove(curve)
    for key in [k for k in obj.keys() if k.startswith("band_")]:
        del obj[key]
    bag = compat.channels(obj, obj.name + " KORVAL")
    for band, values in zip(bands, series):
        name = property_name(band)
        obj[name] = float(values[0]) if values else 0.0
        keyframes.replace_fcurve(bag, '["%s"]' % name, 0, frames, values, GROUP)


def _bar_mesh(width, height):
    """A box with its base on z = 0, so that scale Z grows it upwards."""
    half = width / 2.0
    verts = [(x, y, z) for z in (0.0, height) for y in (-half, half) for x in (-half, half)]
    faces = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    mesh = bpy.data.meshes.new("KORVAL bar")
    mesh.from_pydata(verts, [], faces)
    mesh.update()
    return mesh


def _bar_material():
    """One material for all bars; each bar's colour comes from its object colour."""
    material = bpy.data.materials.new("KORVAL bar")
    if material.node_tree is None:
        material.use_nodes = True
    nodes = material.node_tree.nodes
    shader = nodes.get("Principled BSDF")
    info = nodes.new("ShaderNodeObjectInfo")
    info.location = (-300, 200)
    links = material.node_tree.links
    links.new(info.outputs["Color"], shader.inputs["Base Color"])
    links.new(info.outputs["Color"], compat.emission_input(shader))
    shader.inputs["Emission Strength"].default_value = 0.4
    shader.inputs["Roughness"].default_value = 0.35
    return material


def _look_at(obj, target):
    direction = Vector(target) - obj.location
    obj.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()


def _add_camera_and_light(collection, scene, width, height):
    camera_data = bpy.data.cameras.new("KORVAL camera")
    camera = bpy.data.objects.new("KORVAL camera", camera_data)
    collection.objects.link(camera)
    half_fov = camera_data.angle_x / 2.0
    distance = (width * 0.6) / math.tan(half_fov)
    camera.location = (0.0, -distance, height * 1.3)
    _look_at(camera, (0.0, 0.0, height * 0.4))
    scene.camera = camera

    light_data = bpy.data.lights.new("KORVAL light", type="SUN")
    light_data.energy = 3.0
    light = bpy.data.objects.new("KORVAL light", light_data)
    light.rotation_euler = (math.radians(50.0), 0.0, math.radians(-30.0))
    collection.objects.link(light)


def remove_bars(scene):
    """Removes the bars, camera and light that earlier imports built in `scene`, and what
    they alone used: meshes, camera and light data, materials, actions."""
    for collection in [c for c in scene.collection.children if c.get(BARS_MARK)]:
        objects = list(collection.objects)
        data = {obj.data for obj in objects if obj.data is not None}
        materials = {m for d in data if isinstance(d, bpy.types.Mesh) for m in d.materials if m}
        actions = {obj.animation_data.action for obj in objects
                   if obj.animation_data and obj.animation_data.action}
        bpy.data.batch_remove(objects)
        bpy.data.collections.remove(collection)
        for blocks in (data | actions, materials):  # a material's users go with its mesh
            bpy.data.batch_remove([block for block in blocks if block.users == 0])


def untouched_default_cube(scene):
    """The cube of Blender's startup file, if the scene still holds it as it was."""
    cube = scene.objects.get("Cube")
    if cube is None or cube.type != "MESH" or cube.animation_data is not None:
        return None
    as_made = (tuple(cube.location) == (0.0, 0.0, 0.0)
               and tuple(cube.rotation_euler) == (0.0, 0.0, 0.0)
               and tuple(cube.scale) == (1.0, 1.0, 1.0)
               and len(cube.data.vertices) == 8 and not cube.modifiers)
    return cube if as_made and not cube.hide_render else None


def build_bars(scene, frames, bands, series, bar_height, spacing, add_camera):
    remove_bars(scene)
    collection = bpy.data.collections.new("KORVAL bars")
    collection[BARS_MARK] = True
    scene.collection.children.link(collection)
    mesh = _bar_mesh(spacing * 0.8, bar_height)
    mesh.materials.append(_bar_material())
    count = len(bands)
    bars = []
    for position, (band, values) in enumerate(zip(bands, series)):
        bar = bpy.data.objects.new("KORVAL bar %02d" % band, mesh)
        bar.location = ((position - (count - 1) / 2.0) * spacing, 0.0, 0.0)
        hue = 0.68 * (1.0 - position / max(count - 1, 1))
        bar.color = colorsys.hsv_to_rgb(hue, 0.85, 1.0) + (1.0,)
        bar["band"] = band
        collection.objects.link(bar)
        scales = bar_scales(values)
        keyframes.replace_fcurve(compat.channels(bar, bar.name), "scale", 2, frames, scales,
                                  GROUP)
        bar.scale[2] = scales[0] if scales else MIN_BAR_SCALE
        bars.append(bar)
    if add_camera:
        _add_camera_and_light(collection, scene, count * spacing, bar_height)
    return bars


def add_sound_strip(scene, path, frame_start):
    """The song as a sound strip from `frame_start`, replacing an earlier import's."""
    editor = scene.sequence_editor or scene.sequence_editor_create()
    strips = compat.strips(editor)
    for strip in [s for s in compat.all_strips(editor) if s.name.startswith(STRIP_NAME)]:
        sound = strip.sound
        strips.remove(strip)
        if sound is not None and sound.users == 0:
            bpy.data.sounds.remove(sound)
    used = {s.channel for s in compat.all_strips(editor)}
    channel = next(c for c in range(1, 129) if c not in used)
    strip = strips.new_sound(STRIP_NAME, path, channel, frame_start)
    compat.place_strip(strip, frame_start)  # 3.4 moves a new strip by the file's start time
    return strip


def _sound_strips(scene):
    editor = scene.sequence_editor
    if editor is None:
        return []
    return [s for s in compat.all_strips(editor) if s.type == "SOUND"]


def _file_rate(timing, scene):
    if timing == "SCENE":
        return levels.frames_per_second(scene.render.fps, scene.render.fps_base)
    return levels.frames_per_second(*levels.TIMINGS[timing])


def _check_sync(scene, strips, records, rate, report, song):
    """Warns when a sound strip and the data file last for clearly different times."""
    scene_rate = levels.frames_per_second(scene.render.fps, scene.render.fps_base)
    data_seconds = records / rate
    for strip in strips:
        first, end = compat.strip_frames(strip)
        sound_seconds = (end - first) / scene_rate
        if abs(sound_seconds - data_seconds) <= SYNC_TOLERANCE_SECONDS:
            continue
        if song:
            report({"WARNING"},
                   "KORVAL: Blender plays the song %s for %.1f s, but %.1f s of it were "
                   "analysed: the file may be cut short or damaged"
                   % (os.path.basename(song), sound_seconds, data_seconds))
        else:
            report({"WARNING"},
                   "KORVAL: the sound strip %s lasts %.1f s but the data file %.1f s at "
                   "%.3f fps: was it written with another timing?"
                   % (strip.name, sound_seconds, data_seconds, rate))


def _read(filepath, report, allow_short, song):
    """The data file, or None after reporting why it cannot be imported."""
    name = os.path.basename(filepath)
    try:
        data = datafile.read(filepath)
    except OSError as error:
        report({"ERROR"}, "Cannot read %s: %s" % (filepath, error.strerror or error))
        return None
    except datafile.FftDataError as error:
        report({"ERROR"}, "%s, %s" % (name, error))
        return None
    if not data.rows and song:
        report({"ERROR"}, "The song %s is too short to analyse: it holds less than one "
               "frame of sound (is the file cut short?)" % os.path.basename(song))
        return None
    if not data.rows:
        report({"ERROR"}, "%s holds no records" % name)
        return None
    if len(data.rows) < data.frame_count:
        text = ("%s holds %d records where its header announces %d: the run that wrote it "
                "stopped early" % (name, len(data.rows), data.frame_count))
        if not allow_short:
            report({"ERROR"}, text + " (allow short files to import it anyway)")
            return None
        report({"WARNING"}, text + "; the animation ends early")
    return data


def _bars(scene, frames, bands, series, names, bar_height, spacing, add_camera):
    """The bars of an import and the empty that parents them, and the text for the report;
    `names` are the bands of each octave group, or None."""
    what = "%d bars" % len(bands)
    bars = build_bars(scene, frames, bands, series, bar_height, spacing, add_camera)
    parent = onset_marks.bars_parent(bars[0].users_collection[0], bars)
    cube = untouched_default_cube(scene)
    if cube is not None:  # it would stand among the middle bars
        cube.hide_render = True
        cube.hide_set(True)
        what += "; the default cube, which stood among them, is hidden (Alt H shows it)"
    if names is not None:
        for bar in bars:
            group = names[bar["band"] - 1]
            bar["bands"] = "%d-%d" % (group[0], group[-1])
    return parent, what


def load(context, report, *, filepath, target, set_frame_range, frame_offset, bands,
         group_octaves, normalisation, attack, release, value_scale, bar_height, bar_spacing,
         add_camera, timing, set_frame_rate, allow_short, sound="", audio_sync=False,
         onsets="", beats="", markers="BARS"):
    """Imports the data file at `filepath` into the scene of `context`.

    `report(type, text)` receives the messages, as Operator.report does; the options are
    the operators' properties of the same names (their defaults are there).  `sound`, a
    song to add as the sound strip, and `audio_sync` come from the song import; `onsets`
    and `beats` name an onset file and a beat file (beside the data file when relative),
    `markers` what the timeline's markers go on (beats.MARKER_ITEMS).  Returns
    {"FINISHED"}, or {"CANCELLED"} with the scene untouched.
    """
    obj = context.active_object if hasattr(context, "active_object") else None
    if target == "PROPERTIES" and obj is None:
        report({"ERROR"}, "Select the object whose properties are to be keyframed")
        return {"CANCELLED"}
    data = _read(filepath, report, allow_short, sound)
    if data is None:
        return {"CANCELLED"}
    onset_file = None
    if onsets:
        onset_file = onset_marks.read_for_import(onsets, filepath, _file_rate(timing,
                                                                              context.scene),
                                                 timing, report)
        if onset_file is None:
            return {"CANCELLED"}
    beat_file = None
    if beats:
        beat_file = beat_marks.read_for_import(beats, filepath, _file_rate(timing,
                                                                           context.scene),
                                               timing, report)
        if beat_file is None:
            return {"CANCELLED"}
    names = None
    if group_octaves:
        data, names = levels.group_octaves(data)
    try:
        chosen = levels.parse_band_selection(bands, data.band_count)
    except ValueError as error:
        report({"ERROR"}, str(error))
        return {"CANCELLED"}

    series = levels.process(data, chosen, normalisation, attack, release, value_scale)
    frames = [float(levels.scene_frame(label, frame_offset)) for label in data.labels]

    scene = context.scene
    if set_frame_rate and timing != "SCENE":
        scene.render.fps, scene.render.fps_base = levels.TIMINGS[timing]
    if set_frame_range:
        scene.frame_start = int(frames[0])
        scene.frame_end = int(frames[-1])

    if target == "PROPERTIES":
        keyframe_properties(obj, frames, chosen, series)
        what = "%d properties on %s" % (len(chosen), obj.name)
    else:
        obj, what = _bars(scene, frames, chosen, series, names, bar_height, bar_spacing,
                          add_camera)

    strips = _sound_strips(scene)
    if sound:
        strips = [add_sound_strip(scene, sound, levels.scene_frame(1, frame_offset))]
        if audio_sync:
            scene.sync_mode = "AUDIO_SYNC"
    _check_sync(scene, strips, len(data.rows), _file_rate(timing, scene), report, sound)
    what += beat_marks.update(scene, obj, onset_file, beat_file, frame_offset, markers, sound)
    if onset_file is not None and beat_file is None and markers in ("BARS", "BEATS") \
            and not sound:
        report({"WARNING"}, "KORVAL: no beat file, so no %s markers (Markers: Onsets puts "
               "the onset file's)" % ("bar" if markers == "BARS" else "beat"))
    report({"INFO"}, "KORVAL: %d frames, %s" % (len(frames), what))
    return {"FINISHED"}
