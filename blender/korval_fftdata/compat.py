"""What differs between the Blender versions the add-on supports (3.4 to 5.x).

- F-curves: from 4.4 an action holds them in a channel bag per slot (layers, strips);
  5.0 removed the older `Action.fcurves` and `Action.groups`.
- Shader inputs: 4.0 renamed "Emission" to "Emission Color".
- Sequencer: 5.0 renamed the strip collection `sequences` to `strips`; 5.1 names a
  strip's frames `content_start`, `left_handle`, `right_handle` (`frame_start` and
  `frame_final_*` go in 6.0).
"""

import bpy

try:
    from bpy_extras.anim_utils import action_ensure_channelbag_for_slot
except ImportError:  # before 4.4: one list of F-curves per action
    action_ensure_channelbag_for_slot = None


def channels(id_data, action_name):
    """The F-curves and groups that animate `id_data`, creating its action when needed.

    Returns an object with `fcurves` (find, new, remove) and `groups` (get, new): the
    action itself before 4.4, the channel bag of the ID's slot from 4.4 on.
    """
    anim = id_data.animation_data or id_data.animation_data_create()
    if anim.action is None:
        anim.action = bpy.data.actions.new(action_name)
    action = anim.action
    if action_ensure_channelbag_for_slot is None:
        return action
    slot = anim.action_slot
    if slot is None:
        slot = action.slots.new(id_type=id_data.id_type, name=id_data.name)
        anim.action_slot = slot
    return action_ensure_channelbag_for_slot(action, slot)


def existing_channels(id_data):
    """The F-curves of `id_data` as `channels` gives them, or None when it has none."""
    anim = id_data.animation_data
    if anim is None or anim.action is None:
        return None
    if action_ensure_channelbag_for_slot is None:
        return anim.action
    if anim.action_slot is None:
        return None
    return action_ensure_channelbag_for_slot(anim.action, anim.action_slot)


def new_fcurve(bag, path, index, group_name):
    curve = bag.fcurves.new(path, index=index)
    group = bag.groups.get(group_name) or bag.groups.new(group_name)
    curve.group = group
    return curve


def emission_input(shader):
    inputs = shader.inputs
    return inputs.get("Emission Color") or inputs.get("Emission")


def strips(sequence_editor):
    if hasattr(sequence_editor, "strips"):
        return sequence_editor.strips
    return sequence_editor.sequences


def all_strips(sequence_editor):
    if hasattr(sequence_editor, "strips_all"):
        return sequence_editor.strips_all
    return sequence_editor.sequences_all


def place_strip(strip, frame):
    """Starts `strip`'s content on `frame`."""
    if hasattr(strip, "content_start"):
        strip.content_start = frame
    else:
        strip.frame_start = frame


def strip_frames(strip):
    """The first frame a strip plays and the frame after its last one."""
    if hasattr(strip, "left_handle"):
        return strip.left_handle, strip.right_handle
    return strip.frame_final_start, strip.frame_final_end
