"""Blender add-on: animates objects from the band levels of KORVAL.

File > Import > "KORVAL band levels" reads a data file (FFTDATA.rtf);
File > Import > "KORVAL song" runs the program on a sound file first and adds the
song to the sequencer.  Either builds a row of bars, one per band, whose height
follows the band's level, or keyframes one custom property per band ("band_01",
"band_02", ...) on the active object.
"""

bl_info = {
    "name": "KORVAL band levels (FFTDATA.rtf)",
    "author": "KORVAL developers",
    "version": (1, 2, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > KORVAL band levels / KORVAL song; View3D > Sidebar > KORVAL",
    "description": "Keyframe objects from the spectrum band levels written by KORVAL",
    "category": "Import-Export",
}

if "bpy" in locals():
    import importlib
    for _module in (compat, keyframes, datafile, levels, capabilities,  # noqa: F821
                    song_head, song, decode_song, onsetfile, onsets,  # noqa: F821
                    beatfile, beats, import_fftdata, song_import):  # noqa: F821
        importlib.reload(_module)
else:
    from . import (compat, keyframes, datafile, levels, capabilities, song_head, song,
                   decode_song, onsetfile, onsets, beatfile, beats, import_fftdata,
                   song_import)

import os

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ImportHelper

SONG_EXTENSIONS = ("*.wav;*.flac;*.mp3;*.ogg;*.oga;*.opus;*.m4a;*.aac;*.aif;*.aiff;"
                   "*.mp2;*.ac3;*.wma;*.mka")
# Where a dropped song opens the song import.
DROP_AREAS = {"VIEW_3D", "SEQUENCE_EDITOR"}


class KorvalPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    program: StringProperty(
        name="KORVAL Program", subtype="FILE_PATH", default="",
        description="Path of the korval program (empty: found on PATH)")

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "program")
        found = song.find_program(self.program)
        layout.label(text="Uses: %s" % found if found else "Not found: set the path",
                     icon="CHECKMARK" if found else "ERROR")


def _program_setting(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences.program if addon else ""


class ImportOptions:
    """What both import operators offer, in the order the panels show it."""

    target: EnumProperty(
        name="Animate",
        items=(("BARS", "Bars", "Build a row of bars, one per band, with keyframed heights"),
               ("PROPERTIES", "Properties",
                "Keyframe a custom property per band on the active object")),
        default="BARS")
    set_frame_range: BoolProperty(
        name="Set Frame Range", default=True,
        description="Set the scene's start and end frame to the file's records")
    frame_offset: IntProperty(
        name="Frame Offset", default=0,
        description="Record 1 is keyed on scene frame 1 + offset")
    bands: StringProperty(
        name="Bands", default="all",
        description='Bands to use: "all", or numbers and ranges such as "1-8, 12"')
    group_octaves: BoolProperty(
        name="Group by Octaves", default=False,
        description="Combine linear bands into bands one octave wide (1, 2-3, 4-7, ...), "
                    "each the mean of its bands; Bands then counts the groups")
    normalisation: EnumProperty(
        name="Normalise",
        items=(("OFF", "Off", "Keep the file's values (times the value scale)"),
               ("PER_BAND", "Per Band", "Stretch each band to 0..1 on its own"),
               ("ALL", "All Bands", "Stretch all bands together to 0..1")),
        default="PER_BAND")
    attack: FloatProperty(
        name="Attack Frames", default=0.0, min=0.0, soft_max=25.0,
        description="Frames a rising level takes to follow (0 follows at once)")
    release: FloatProperty(
        name="Release Frames", default=3.0, min=0.0, soft_max=50.0,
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
        name="Camera and Light", default=True,
        description="Add a camera framing the bars (made the scene camera) and a sun")
    markers: EnumProperty(
        name="Markers", items=beats.MARKER_ITEMS, default="BARS",
        description="What the timeline's markers go on; a re-import replaces the add-on's "
                    "markers and keeps yours")

    def draw(self, context):
        pass  # the options are in the sub-panels below

    def check_target(self, context):
        if self.target == "PROPERTIES" and context.active_object is None:
            self.report({"ERROR"}, "Select the object whose properties are to be keyframed")
            return False
        return True


class IMPORT_ANIM_OT_korval_fftdata(bpy.types.Operator, ImportHelper, ImportOptions):
    """Animate objects from the band levels of a KORVAL data file"""

    bl_idname = "import_anim.korval_fftdata"
    bl_label = "Import KORVAL band levels"
    bl_options = {"REGISTER", "UNDO", "PRESET"}

    filename_ext = ".rtf"
    filter_glob: StringProperty(default="*.rtf;*.txt", options={"HIDDEN"})

    timing: EnumProperty(
        name="Timing",
        description="Frame rate of the run that wrote the file (the file does not record it)",
        items=(("PAL", "PAL 25 fps", "Written with video timing 0"),
               ("NTSC", "NTSC 29.97 fps", "Written with video timing 1"),
               ("SCENE", "Scene Frame Rate", "Written with --fps at the scene's frame rate")),
        default="PAL")
    set_frame_rate: BoolProperty(
        name="Set Scene Frame Rate", default=True,
        description="Set the scene's frame rate to the timing")
    allow_short: BoolProperty(
        name="Allow Short File", default=False,
        description="Import a file with fewer records than its header announces (a run "
                    "that was stopped), with a warning")
    onsets: StringProperty(
        name="Onset File", default="", subtype="FILE_PATH",
        description="The onset file of the same run (korval --onsets=FILE), for markers, "
                    "the onset pulse and the tempo; a name alone lies beside the data file")
    beats: StringProperty(
        name="Beat File", default="", subtype="FILE_PATH",
        description="The beat file of the same run (korval --beats=FILE), for bar and beat "
                    "markers, the beat and bar pulses, the tempo and the meter; a name alone "
                    "lies beside the data file")

    def execute(self, context):
        keywords = self.as_keywords(ignore=("filter_glob",))
        return import_fftdata.load(context, self.report, **keywords)


LEVEL_ITEMS = (
    ("MUSIC", "Music", "Levels that follow the music: windowed, decibels 0 to 255, "
     "log-spaced bands (--levels=music)"),
    ("POWER", "Classic: Power", "Classic levels, scale 0: magnitude squared, wraps at 256"),
    ("AMPLITUDE", "Classic: Amplitude", "Classic levels, scale 1: amplitude, wraps at 256"),
    ("DECIBELS", "Classic: Decibels", "Classic levels, scale 2: decibels"),
)
FEEDBACK_ITEMS = tuple(
    (str(code), label, "Held peaks fall by %s per frame" % label if code else "Levels as "
     "measured", code)
    for code, label in enumerate(("Off", "0.1", "0.5", "1", "2", "4.5", "6", "8", "15", "45")))


class IMPORT_ANIM_OT_korval_song(bpy.types.Operator, ImportHelper, ImportOptions):
    """Run KORVAL on a song (WAV, FLAC, MP3, Ogg, ...), import the band levels and add the
    song to the sequencer"""

    bl_idname = "import_anim.korval_song"
    bl_label = "Import Song"  # the file browser's button, which cuts longer labels
    bl_options = {"REGISTER", "UNDO", "PRESET"}

    filter_glob: StringProperty(default=SONG_EXTENSIONS, options={"HIDDEN"})

    levels: EnumProperty(name="Levels", items=LEVEL_ITEMS, default="MUSIC")
    band_count: EnumProperty(
        name="Band Count",
        items=(("8", "8", "8 bands"), ("16", "16", "16 bands"), ("32", "32", "32 bands"),
               ("64", "64", "64 bands")),
        default="32")
    feedback: EnumProperty(
        name="Feedback", items=FEEDBACK_ITEMS, default="0",
        description="Peak follower of the program: how far a held level falls per frame")
    audio_sync: BoolProperty(
        name="Audio Sync", default=True,
        description="Play back in sync with the sound (drops frames to keep up)")

    _import = None
    _timer = None

    def execute(self, context):
        if not self.check_target(context):
            return {"CANCELLED"}
        try:
            self._import = song_import.SongImport(
                context, self.report, program=_program_setting(context), filepath=self.filepath,
                levels=self.levels, band_count=self.band_count, feedback=self.feedback,
                markers=self.markers)
        except song.SongError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        wm = context.window_manager
        wm.progress_begin(0, 100)
        if bpy.app.background or context.window is None:
            try:
                self._import.job.wait(
                    lambda text, fraction: wm.progress_update(int(100 * fraction)))
            except song.SongError as error:
                return self._fail(context, error)
            return self._finish(context)
        self._timer = wm.event_timer_add(0.1, window=context.window)
        wm.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type == "ESC":
            self.cancel(context)
            self.report({"WARNING"}, "KORVAL: import of %s cancelled; the scene is as it was"
                        % os.path.basename(self._import.song))
            return {"CANCELLED"}
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        try:
            done = self._import.job.poll()
        except song.SongError as error:
            return self._fail(context, error)
        if done:
            return self._finish(context)
        text, fraction = self._import.job.progress()
        context.window_manager.progress_update(int(100 * fraction))
        if context.workspace is not None:
            context.workspace.status_text_set(
                "KORVAL: %s, %d %% (Esc cancels)" % (text, int(100 * fraction)))
        return {"RUNNING_MODAL"}

    def cancel(self, context):
        """Esc, or Blender ending the operator (a file is opened, Blender quits): the
        program or decoding stops, and its timer, progress and folder go."""
        if self._import is not None:
            self._import.cancel()
        self._end_progress(context)

    def _end_progress(self, context):
        wm = context.window_manager
        wm.progress_end()
        if self._timer is not None:
            wm.event_timer_remove(self._timer)
            self._timer = None
        if context.workspace is not None and not bpy.app.background:
            context.workspace.status_text_set(None)

    def _fail(self, context, error):
        self._end_progress(context)
        self._import.cleanup()
        self.report({"ERROR"}, str(error))
        return {"CANCELLED"}

    def _finish(self, context):
        self._end_progress(context)
        options = self.as_keywords(ignore=("filepath", "filter_glob", "levels", "band_count",
                                           "feedback"))
        return self._import.finish(context, self.report, **options)


class _OptionsPanel:
    bl_space_type = "FILE_BROWSER"
    bl_region_type = "TOOL_PROPS"
    bl_parent_id = "FILE_PT_operator"
    operators = ("IMPORT_ANIM_OT_korval_fftdata", "IMPORT_ANIM_OT_korval_song")

    @classmethod
    def poll(cls, context):
        operator = context.space_data.active_operator
        return operator is not None and operator.bl_idname in cls.operators

    @staticmethod
    def draw_before(layout, context, operator):
        pass

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.use_property_decorate = False
        operator = context.space_data.active_operator
        self.draw_before(layout, context, operator)
        for name in self.options(operator):
            layout.prop(operator, name)


class IMPORT_ANIM_PT_korval_target(_OptionsPanel, bpy.types.Panel):
    bl_label = "Animate"
    bl_options = {"HIDE_HEADER"}
    bl_order = 0

    @staticmethod
    def options(operator):
        if operator.bl_idname == "IMPORT_ANIM_OT_korval_fftdata":
            return ("target", "timing")  # a data file's timing matters: always in view
        return ("target",)


class IMPORT_ANIM_PT_korval_timing(_OptionsPanel, bpy.types.Panel):
    bl_label = "Timing"
    bl_order = 1
    bl_options = {"DEFAULT_CLOSED"}  # so that Levels and Bars fit in the first view

    @staticmethod
    def options(operator):
        if operator.bl_idname == "IMPORT_ANIM_OT_korval_song":
            return ("audio_sync", "set_frame_range", "frame_offset", "markers")
        return ("set_frame_rate", "set_frame_range", "frame_offset", "allow_short", "onsets",
                "beats", "markers")

    @staticmethod
    def draw_before(layout, context, operator):
        if operator.bl_idname == "IMPORT_ANIM_OT_korval_song":
            render = context.scene.render
            layout.label(text="Scene frame rate: %.5g fps"
                         % float(song.scene_rate(render.fps, render.fps_base)))


class IMPORT_ANIM_PT_korval_levels(_OptionsPanel, bpy.types.Panel):
    bl_label = "Levels"
    bl_order = 2

    @staticmethod
    def options(operator):
        program = ("levels", "band_count", "feedback")
        common = ("bands", "group_octaves", "normalisation", "attack", "release",
                  "value_scale")
        if operator.bl_idname == "IMPORT_ANIM_OT_korval_song":
            return program + common
        return common


class IMPORT_ANIM_PT_korval_bars(_OptionsPanel, bpy.types.Panel):
    bl_label = "Bars"
    bl_order = 3

    @staticmethod
    def options(operator):
        return ("bar_height", "bar_spacing", "add_camera")

    @staticmethod
    def draw_before(layout, context, operator):
        layout.active = operator.target == "BARS"


class VIEW3D_PT_korval_song(bpy.types.Panel):
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "KORVAL"
    bl_label = "KORVAL"

    def draw(self, context):
        column = self.layout.column(align=True)
        op = column.operator(IMPORT_ANIM_OT_korval_song.bl_idname, text="Song as Bars",
                             icon="SOUND")
        op.target = "BARS"
        op = column.operator(IMPORT_ANIM_OT_korval_song.bl_idname,
                             text="Song to Properties", icon="PROPERTIES")
        op.target = "PROPERTIES"
        column.separator()
        column.operator(IMPORT_ANIM_OT_korval_fftdata.bl_idname, text="Data File...",
                        icon="FILE_TEXT")
        beats.draw(column, context.scene)


def menu_func_import(self, context):
    self.layout.operator(IMPORT_ANIM_OT_korval_fftdata.bl_idname,
                         text="KORVAL band levels (FFTDATA.rtf)")
    self.layout.operator(IMPORT_ANIM_OT_korval_song.bl_idname,
                         text="KORVAL song (WAV, FLAC, MP3, ...)")


# Blender 4.1 on: a song dropped on the 3D view or the sequencer opens the song import.
if bpy.app.version >= (4, 1, 0):
    class IMPORT_ANIM_FH_korval_song(bpy.types.FileHandler):
        bl_idname = "IMPORT_ANIM_FH_korval_song"
        bl_label = "KORVAL song"
        bl_import_operator = IMPORT_ANIM_OT_korval_song.bl_idname
        bl_file_extensions = ";".join(pattern[1:] for pattern in SONG_EXTENSIONS.split(";"))

        @classmethod
        def poll_drop(cls, context):
            return context.area is not None and context.area.type in DROP_AREAS

    _FILE_HANDLERS = (IMPORT_ANIM_FH_korval_song,)
else:
    _FILE_HANDLERS = ()


classes = (
    KorvalPreferences,
    IMPORT_ANIM_OT_korval_fftdata,
    IMPORT_ANIM_OT_korval_song,
    IMPORT_ANIM_PT_korval_target,
    IMPORT_ANIM_PT_korval_timing,
    IMPORT_ANIM_PT_korval_levels,
    IMPORT_ANIM_PT_korval_bars,
    VIEW3D_PT_korval_song,
) + _FILE_HANDLERS


def register():
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(menu_func_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_func_import)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
