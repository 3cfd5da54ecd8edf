"""The add-on's one F-curve writer: a fresh curve with a linear key on each frame given."""

from . import compat

_LINEAR = 1  # index of 'LINEAR' in the keyframe interpolation enum


def replace_fcurve(bag, path, index, frames, values, group):
    """A fresh F-curve for (`path`, `index`) in the channel bag `bag` (compat.channels), in
    the group `group`, with a linear key (frame, value) for each of `frames` and `values`;
    the curve it replaces goes first."""
    old = bag.fcurves.find(path, index=index)
    if old is not None:
        bag.fcurves.remove(old)
    curve = compat.new_fcurve(bag, path, index, group)
    points = curve.keyframe_points
    points.add(len(frames))
    coords = [0.0] * (2 * len(frames))
    coords[0::2] = frames
    coords[1::2] = values
    points.foreach_set("co", coords)
    points.foreach_set("interpolation", [_LINEAR] * len(frames))
    curve.update()
    return curve
