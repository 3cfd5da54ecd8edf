"""Blender add-on: animates objects from the band levels in FFTDATA.rtf.

File > Import > "KORVAL band levels" either builds a row of bars, one per
band, whose height follows the band's level, or keyframes one custom
property per band ("band_01", "band_02", ...) on the active object.
"""

bl_info = {
    "name": "KORVAL band levels (FFTDATA.rtf)",
    "author": "KORVAL developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > KORVAL band levels",
    "description": "Keyframe objects from the spectrum band levels written by KORVAL",
    "category": "Import-Export",
}

if "bpy" in locals():
    import importlib
    importlib.reload(datafile)  # noqa: F821
    importlib.reload(levels)  # noqa: F821
else:
    from . import datafile, levels

import colorsys
import math

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ImportHelper
from mathutils import Vector

_LINEAR = 1  # index of 'LINEAR' in the keyframe interpolation enum
GROUP = "KORVAL"


def property_name(band):
    return "band_%02d" % band


def _replace_fcurve(action, path, index, frames, values):
    """A fresh F-curve on `action` with one linear key per frame."""
    old = action.fcurves.find(path, index=index)
    if old is not None:
        action.fcurves.remove(old)
    curve = action.fcurves.new(path, index=index, action_group=GROUP)
    points = curve.keyframe_points
    points.add(len(frames))
    coords = [0.0] * (2 * len(frames))
    coords[0::2] = frames
    coords[1::2] = values
    points.foreach_set("co", coords)
    points.foreach_set("interpolation", [_LINEAR] * len(frames))
    curve.update()
    return curve


def _action_of(id_data, name):
    anim = id_data.animation_data or id_data.animation_data_create()
    if anim.action is None:
        anim.action = bpy.data.actions.new(name)
    return anim.action


def keyframe_properties(obj, frames, bands, series):
    action = _action_of(obj, obj.name + " KORVAL")
    for band, values in zip(bands, series):
        name = property_name(band)
        obj[name] = float(values[0]) if values else 0.0
        _replace_fcurve(action, '["%s"]' % name, 0, frames, values)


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
    material.use_nodes = True
    nodes = material.node_tree.nodes
    shader = nodes.get("Principled BSDF")
    info = nodes.new("ShaderNodeObjectInfo")
    info.location = (-300, 200)
    links = material.node_tree.links
    links.new(info.outputs["Color"], shader.inputs["Base Color"])
    links.new(info.outputs["Color"], shader.inputs["Emission"])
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


def build_bars(context, frames, bands, series, bar_height, spacing, add_camera):
    scene = context.scene
    collection = bpy.data.collections.new("KORVAL bars")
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
        action = _action_of(bar, bar.name)
        _replace_fcurve(action, "scale", 2, frames, values)
        bar.scale[2] = values[0] if values else 0.0
        bars.append(bar)
    if add_camera:
        _add_camera_and_light(collection, scene, count * spacing, bar_height)
    return bars


class IMPORT_OT_korval_fftdata(bpy.types.Operator, ImportHelper):
    """Animate objects from the band levels of a KORVAL data file"""

    bl_idname = "import_anim.korval_fftdata"
    bl_label = "Import KORVAL band levels"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".rtf"
    filter_glob: StringProperty(default="*.rtf;*.txt", options={"HIDDEN"})

    target: EnumProperty(
        name="Animate",
        items=(("BARS", "Bars", "Build a row of bars, one per band, with keyframed heights"),
               ("PROPERTIES", "Properties", "Keyframe a custom property per band on the active object")),
        default="BARS")
    timing: EnumProperty(
        name="Timing",
        description="Video timing of the run that wrote the file (the file does not record it)",
        items=(("PAL", "PAL 25 fps", "Written with video timing 0"),
               ("NTSC", "NTSC 29.97 fps", "Written with video timing 1")),
        default="PAL")
    set_frame_rate: BoolProperty(
        name="Set Scene Frame Rate", default=True,
        description="Set the scene's frame rate to the timing")
    set_frame_range: BoolProperty(
        name="Set Frame Range", default=True,
        description="Set the scene's start and end frame to the file's records")
    frame_offset: IntProperty(
        name="Frame Offset", default=0,
        description="Record 1 is keyed on scene frame 1 + offset")
    bands: StringProperty(
        name="Bands", default="all",
        description='Bands to use: "all", or numbers and ranges such as "1-8, 12"')
    normalisation: EnumProperty(
        name="Normalise",
        items=(("OFF", "Off", "Keep the file's values (times the value scale)"),
               ("PER_BAND", "Per Band", "Stretch each band to 0..1 on its own"),
               ("ALL", "All Bands", "Stretch all bands together to 0..1")),
        default="PER_BAND")
    attack: FloatProperty(
        name="Attack", default=0.0, min=0.0, soft_max=25.0,
        description="Frames a rising level takes to follow (0 follows at once)")
    release: FloatProperty(
        name="Release", default=3.0, min=0.0, soft_max=50.0,
        description="Frames a falling level takes to follow (0 follows at once)")
    value_scale: FloatProperty(
        name="Value Scale", default=1.0, soft_min=0.0, soft_max=10.0,
        description="Factor applied to every level after normalising")
    bar_height: FloatProperty(
        name="Bar Height", default=6.0, min=0.001, soft_max=50.0, unit="LENGTH",
        description="Height of a bar at level 1")
    bar_spacing: FloatProperty(
        name="Bar Spacing", default=1.0, min=0.001, soft_max=10.0, unit="LENGTH",
        description="Distance between neighbouring bars")
    add_camera: BoolProperty(
        name="Add Camera and Light", default=True,
        description="Add a camera framing the bars (made the scene camera) and a sun")

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.prop(self, "target")
        layout.prop(self, "timing")
        layout.prop(self, "set_frame_rate")
        layout.prop(self, "set_frame_range")
        layout.prop(self, "frame_offset")
        layout.prop(self, "bands")
        layout.prop(self, "normalisation")
        layout.prop(self, "attack")
        layout.prop(self, "release")
        layout.prop(self, "value_scale")
        if self.target == "BARS":
            layout.prop(self, "bar_height")
            layout.prop(self, "bar_spacing")
            layout.prop(self, "add_camera")

    def execute(self, context):
        obj = context.active_object
        if self.target == "PROPERTIES" and obj is None:
            self.report({"ERROR"}, "Select the object whose properties are to be keyframed")
            return {"CANCELLED"}
        try:
            data = datafile.read(self.filepath)
        except OSError as error:
            self.report({"ERROR"}, "Cannot read %s: %s" % (self.filepath, error.strerror or error))
            return {"CANCELLED"}
        except datafile.FftDataError as error:
            self.report({"ERROR"}, "%s, %s" % (bpy.path.basename(self.filepath), error))
            return {"CANCELLED"}
        if not data.rows:
            self.report({"ERROR"}, "%s holds no records" % bpy.path.basename(self.filepath))
            return {"CANCELLED"}
        try:
            bands = levels.parse_band_selection(self.bands, data.band_count)
        except ValueError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}

        series = levels.process(data, bands, self.normalisation, self.attack,
                                self.release, self.value_scale)
        frames = [float(levels.scene_frame(label, self.frame_offset)) for label in data.labels]

        scene = context.scene
        if self.set_frame_rate:
            scene.render.fps, scene.render.fps_base = levels.TIMINGS[self.timing]
        if self.set_frame_range:
            scene.frame_start = int(frames[0])
            scene.frame_end = int(frames[-1])

        if self.target == "PROPERTIES":
            keyframe_properties(obj, frames, bands, series)
            what = "%d properties on %s" % (len(bands), obj.name)
        else:
            build_bars(context, frames, bands, series, self.bar_height,
                       self.bar_spacing, self.add_camera)
            what = "%d bars" % len(bands)
        self.report({"INFO"}, "KORVAL: %d frames, %s" % (len(frames), what))
        return {"FINISHED"}


def _menu_bars(self, context):
    op = self.layout.operator(IMPORT_OT_korval_fftdata.bl_idname,
                              text="KORVAL band levels as bars (FFTDATA.rtf)")
    op.target = "BARS"
    op = self.layout.operator(IMPORT_OT_korval_fftdata.bl_idname,
                              text="KORVAL band levels to properties (FFTDATA.rtf)")
    op.target = "PROPERTIES"


def register():
    bpy.utils.register_class(IMPORT_OT_korval_fftdata)
    bpy.types.TOPBAR_MT_file_import.append(_menu_bars)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(_menu_bars)
    bpy.utils.unregister_class(IMPORT_OT_korval_fftdata)
