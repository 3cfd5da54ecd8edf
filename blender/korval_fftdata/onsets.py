"""The onsets of a song in the scene: a timeline marker on each, a keyed pulse for
drivers, the tempo on the scene.

Markers are named "KORVAL onset N": a re-import removes those and no other marker (a
marker the user renames is the user's).  The pulse is two custom properties: "onset",
1 on an onset's frame and falling to 0 over PULSE_FRAMES frames, and "onset_strength",
the same pulse as high as the onset's strength.
"""

import os
import re

import bpy

from . import compat, keyframes, onsetfile

MARKER_NAME = "KORVAL onset %d"
_MARKER = re.compile(r"KORVAL onset \d+\Z")
TEMPO_PROPERTY = "KORVAL tempo"
PULSE_PROPERTIES = ("onset", "onset_strength")
PARENT_NAME = "KORVAL row"
GROUP = "KORVAL"


def is_onset_marker(marker):
    return _MARKER.match(marker.name) is not None


def add_markers(scene, frames):
    for number, frame in enumerate(frames, start=1):
        scene.timeline_markers.new(MARKER_NAME % number, frame=frame)


def remove_properties(obj, names):
    """Removes the custom properties `names` and their curves of an earlier import from `obj`."""
    bag = compat.existing_channels(obj)
    if bag is not None:
        paths = {'["%s"]' % name for name in names}
        for curve in [c for c in bag.fcurves if c.data_path in paths]:
            bag.fcurves.remove(curve)
    for name in names:
        if name in obj.keys():
            del obj[name]


def remove_pulses(obj):
    """Removes the pulse properties and their curves of an earlier import from `obj`."""
    remove_properties(obj, PULSE_PROPERTIES)


def key_pulses(obj, frames, strengths):
    remove_pulses(obj)
    bag = compat.channels(obj, obj.name + " KORVAL")
    for name, heights in zip(PULSE_PROPERTIES, (None, strengths)):
        obj[name] = 0.0
        keys = onsetfile.pulse_keys(frames, heights=heights)
        keyframes.replace_fcurve(bag, '["%s"]' % name, 0, [key[0] for key in keys],
                                 [key[1] for key in keys], GROUP)


def bars_parent(collection, bars):
    """An empty at the origin in the bars' collection, parent of the bars: it carries
    the pulse, and moves the row as one."""
    parent = bpy.data.objects.new(PARENT_NAME, None)
    parent.empty_display_size = 0.5
    collection.objects.link(parent)
    for bar in bars:
        bar.parent = parent
    return parent


def set_tempo(scene, tempo):
    if tempo is None:
        if TEMPO_PROPERTY in scene.keys():
            del scene[TEMPO_PROPERTY]
    else:
        scene[TEMPO_PROPERTY] = tempo


def apply(scene, obj, onsets, frame_offset, markers):
    """Puts the OnsetFile `onsets` into the scene: the pulse on `obj`, the tempo, and
    with `markers` a marker on each onset's scene frame (frame + offset), after
    beats.update has removed the markers of earlier imports.  Returns the text for the
    import's report."""
    frames = [onset.frame + frame_offset for onset in onsets.onsets]
    key_pulses(obj, frames, [onset.strength for onset in onsets.onsets])
    if markers:
        add_markers(scene, frames)
    set_tempo(scene, onsets.tempo)
    return "%d onsets%s, %s" % (len(frames), " (markers)" if markers else "",
                                tempo_text(onsets.tempo))


def tempo_text(tempo):
    if tempo is None:
        return "no tempo in the onset file"
    return "tempo %.1f bpm" % tempo if tempo > 0 else "no steady beat found"


def onset_path(name, data_path):
    """The onset file the user names: a relative name lies beside the data file."""
    path = bpy.path.abspath(name)
    if not os.path.isabs(path):
        path = os.path.join(os.path.dirname(os.path.abspath(data_path)), path)
    return path


def read_beside(kind, read, file_error, name, data_path, rate, timing, report):
    """The file of `kind` ("onset", "beat") that `read` parses, named `name` beside the data
    file at `data_path`, for an import at `rate` frames per second; None after reporting why
    it cannot be used (`file_error` is the parser's refusal)."""
    path = onset_path(name, data_path)
    shown = os.path.basename(path)
    try:
        found = read(path)
    except OSError as error:
        report({"ERROR"}, "Cannot read the %s file %s: %s" % (kind, path,
                                                            error.strerror or error))
        return None
    except file_error as error:
        report({"ERROR"}, "The %s file %s, %s" % (kind, shown, error))
        return None
    if found.rate is not None and not onsetfile.same_rate(found.rate, rate):
        report({"ERROR"}, "The %s file %s counts frames at %.5g fps, but the data file is "
               "imported at %.5g fps (%s): choose the Timing of the run that wrote both"
               % (kind, shown, float(found.rate), float(rate),
                  "Scene Frame Rate" if timing == "SCENE" else "Timing " + timing))
        return None
    return found


def read_for_import(name, data_path, rate, timing, report):
    """The OnsetFile for an import of the data file at `data_path` at `rate` frames per
    second, or None after reporting why it cannot be used."""
    return read_beside("onset", onsetfile.read, onsetfile.OnsetFileError, name, data_path, rate,
                       timing, report)


def update(scene, obj, onsets, frame_offset, markers, sound):
    """After an import: the onsets of the OnsetFile `onsets` on `obj` and in the scene;
    without one, `obj` loses an earlier import's pulse, and a song import (`sound`) the
    markers and tempo of the song before.  Returns the text for the report."""
    if onsets is not None:
        return "; " + apply(scene, obj, onsets, frame_offset, markers)
    remove_pulses(obj)
    if sound:
        clear(scene)
    return ""
