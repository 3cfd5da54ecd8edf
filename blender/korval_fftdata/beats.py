"""The beats and bars of a song in the scene: timeline markers on the bars (or the beats,
or the onsets), keyed pulses for drivers, the meter on the scene.

Markers are named "KORVAL bar N" (N the bar of the beat file) and "KORVAL beat N.K" (beat
K of bar N), so that every name stays unique; onsets keep "KORVAL onset N".  An import
with onsets or beats removes the add-on's markers of all three kinds and no other (a
marker the user renames is the user's).  The pulses are two custom properties beside
"onset": "beat", 1 on each beat's frame and falling to 0 over PULSE_FRAMES frames, and
"bar", the same on each bar's first beat.
"""

import re

from . import beatfile, compat, keyframes, onsetfile, onsets

BAR_NAME = "KORVAL bar %d"
BEAT_NAME = "KORVAL beat %d.%d"
_BAR = re.compile(r"KORVAL bar \d+\Z")
_BEAT = re.compile(r"KORVAL beat \d+\.\d+\Z")
METER_PROPERTY = "KORVAL meter"
PULSE_PROPERTIES = ("beat", "bar")
# What the markers go on: the import's choice.
MARKER_ITEMS = (
    ("BARS", "Bars", 'A timeline marker on the first beat of each bar, "KORVAL bar N"'),
    ("BEATS", "Beats", 'A timeline marker on each beat, "KORVAL beat N.K" (beat K of bar N)'),
    ("ONSETS", "Onsets", 'A timeline marker on each onset (hit), "KORVAL onset N"'),
    ("NONE", "None", "No markers"),
)


def is_bar_marker(marker):
    return _BAR.match(marker.name) is not None


def is_beat_marker(marker):
    return _BEAT.match(marker.name) is not None


def is_korval_marker(marker):
    return is_bar_marker(marker) or is_beat_marker(marker) or onsets.is_onset_marker(marker)


def remove_markers(scene):
    """Removes the bar, beat and onset markers of earlier imports; returns how many went."""
    ours = [marker for marker in scene.timeline_markers if is_korval_marker(marker)]
    for marker in ours:
        scene.timeline_markers.remove(marker)
    return len(ours)


def marked_beats(beats, choice):
    """(name, beat) of each marker the choice `choice` puts on the BeatFile `beats`."""
    if choice == "BARS":
        return [(BAR_NAME % beat.bar, beat) for beat in beats.bar_starts()]
    if choice == "BEATS":
        return [(BEAT_NAME % (beat.bar, beat.beat), beat) for beat in beats.beats]
    return []


def remove_pulses(obj):
    """Removes the beat and bar pulses and their curves of an earlier import from `obj`."""
    onsets.remove_properties(obj, PULSE_PROPERTIES)


def key_pulses(obj, beats, frame_offset):
    remove_pulses(obj)
    bag = compat.channels(obj, obj.name + " KORVAL")
    for name, chosen in (("beat", beats.beats), ("bar", beats.bar_starts())):
        obj[name] = 0.0
        keys = onsetfile.pulse_keys([beat.frame + frame_offset for beat in chosen])
        keyframes.replace_fcurve(bag, '["%s"]' % name, 0, [key[0] for key in keys],
                                 [key[1] for key in keys], onsets.GROUP)


def set_meter(scene, meter):
    if meter is None:
        if METER_PROPERTY in scene.keys():
            del scene[METER_PROPERTY]
    else:
        scene[METER_PROPERTY] = meter


def _apply_beats(scene, obj, beats, frame_offset, choice):
    key_pulses(obj, beats, frame_offset)
    for name, beat in marked_beats(beats, choice):
        scene.timeline_markers.new(name, frame=beat.frame + frame_offset)
    set_meter(scene, beats.meter)
    onsets.set_tempo(scene, beats.tempo)
    bars = len(beats.bar_starts())
    text = "%d beats, %d bars" % (len(beats.beats), bars)
    if choice in ("BARS", "BEATS"):
        text += " (markers)"
    if beats.meter:
        text += ", %d beats to the bar" % beats.meter
    return text


def update(scene, obj, onset_file, beat_file, frame_offset, choice, sound):
    """After an import: the OnsetFile `onset_file` and the BeatFile `beat_file` (either may
    be None) on `obj` and in the scene, with the markers of `choice` (MARKER_ITEMS).  Without
    one of them `obj` loses an earlier import's pulses of it; without both a song import
    (`sound`) also takes the markers, tempo and meter of the song before, and a data file
    import leaves the timeline as it is.  Returns the text for the report."""
    if onset_file is None and beat_file is None:
        onsets.remove_pulses(obj)
        remove_pulses(obj)
        if sound:
            clear(scene)
        return ""
    remove_markers(scene)
    parts = []
    if onset_file is not None:
        parts.append(onsets.apply(scene, obj, onset_file, frame_offset, choice == "ONSETS"))
    else:
        onsets.remove_pulses(obj)
    if beat_file is not None:
        parts.append(_apply_beats(scene, obj, beat_file, frame_offset, choice))
    else:
        remove_pulses(obj)
        set_meter(scene, None)
    return "; " + "; ".join(parts)


def clear(scene):
    """What an import of another song leaves of the beats and onsets before it: nothing."""
    remove_markers(scene)
    onsets.set_tempo(scene, None)
    set_meter(scene, None)


def draw(layout, scene):
    """The tempo and meter of the last import, and its markers, for the sidebar's panel."""
    if onsets.TEMPO_PROPERTY in scene.keys():
        layout.label(text=onsets.tempo_text(scene[onsets.TEMPO_PROPERTY]).capitalize(),
                     icon="TIME")
    if scene.get(METER_PROPERTY):
        layout.label(text="Meter %d (%d beats to the bar)" % (scene[METER_PROPERTY],
                                                              scene[METER_PROPERTY]))
    for test, kind in ((is_bar_marker, "bar"), (is_beat_marker, "beat"),
                       (onsets.is_onset_marker, "onset")):
        count = sum(1 for marker in scene.timeline_markers if test(marker))
        if count:
            layout.label(text="%d %s markers" % (count, kind), icon="MARKER_HLT")


def read_for_import(name, data_path, rate, timing, report):
    """The BeatFile for an import of the data file at `data_path` at `rate` frames per
    second, or None after reporting why it cannot be used."""
    return onsets.read_beside("beat", beatfile.read, beatfile.BeatFileError, name, data_path,
                              rate, timing, report)
