"""Headless Blender test of the KORVAL add-on against data files of the real program.

blender -b --factory-startup --python-exit-code 1 --python addon_test.py -- \
    --zip korval_fftdata.zip --render frame.png PAL_DB_FILE NTSC_AMPLITUDE_FILE

PAL_DB_FILE: a run with PAL timing on the decibel scale; NTSC_AMPLITUDE_FILE:
a run with NTSC timing.  Installs the add-on from the zip as a user would,
imports both files in several ways, compares keyframed values with the
numbers in the files, renders one frame of the bars with Cycles on the CPU.
Exits 1 on the first failed check.
"""

import argparse
import os
import sys
import tempfile

import bpy

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def read_records(path):
    """An independent reading of the file: whitespace-split numbers per line."""
    with open(path, "rb") as stream:
        lines = stream.read().decode("ascii").splitlines()
    assert lines[0] == "", "line 1 of %s is not empty" % path
    frame_count = int(lines[1])
    records = [[float(token) for token in line.split()] for line in lines[2:] if line.strip()]
    labels = [int(record[0]) for record in records]
    assert labels == list(range(1, len(records) + 1)), "labels of %s" % path
    return frame_count, [record[1:] for record in records]


def probe_frames(rows):
    """First, second and last frame, the loudest frame and one in between."""
    loudest = max(range(len(rows)), key=lambda i: sum(rows[i])) + 1
    return sorted({1, 2, len(rows) // 3, loudest, len(rows)})


def import_file(path, **options):
    return bpy.ops.import_anim.korval_fftdata(filepath=path, **options)


def fcurve(obj, path, index=0):
    return obj.animation_data.action.fcurves.find(path, index=index)


def install(zip_path):
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="korval_fftdata")
    import korval_fftdata
    where = os.path.realpath(korval_fftdata.__file__)
    print("add-on loaded from", where)
    check(os.path.realpath(bpy.utils.user_resource("SCRIPTS")) in where,
          "add-on runs from the installed copy, not from %s" % where)


def test_properties_pal_db(path):
    frame_count, rows = read_records(path)
    scene = bpy.context.scene
    cube = bpy.data.objects["Cube"]
    bpy.context.view_layer.objects.active = cube
    result = import_file(path, target="PROPERTIES", normalisation="OFF",
                         attack=0.0, release=0.0, value_scale=1.0)
    check(result == {"FINISHED"}, "properties import finished")
    check(scene.render.fps == 25 and scene.render.fps_base == 1.0, "PAL gives 25 fps")
    check((scene.frame_start, scene.frame_end) == (1, len(rows)), "frame range 1..records")
    check(frame_count in (len(rows), len(rows) - 1), "header count next to record count")
    bands = len(rows[0])
    for frame in probe_frames(rows):
        for band in range(1, bands + 1):
            expected = rows[frame - 1][band - 1]
            got = fcurve(cube, '["band_%02d"]' % band).evaluate(frame)
            check(got == expected, "band %d at frame %d: %r, file %r" % (band, frame, got, expected))
        scene.frame_set(frame)
        check(cube["band_01"] == rows[frame - 1][0], "band_01 drives at frame %d" % frame)
    return rows


def test_properties_ntsc_subset_offset(path):
    _, rows = read_records(path)
    scene = bpy.context.scene
    empty = bpy.data.objects.new("ntsc probe", None)
    scene.collection.objects.link(empty)
    bpy.context.view_layer.objects.active = empty
    import_file(path, target="PROPERTIES", timing="NTSC", frame_offset=100, bands="2-4, 7",
                normalisation="OFF", attack=0.0, release=0.0, value_scale=2.0)
    check(scene.render.fps == 30 and abs(scene.render.fps_base - 1.001) < 1e-6,
          "NTSC gives 30/1.001")
    check((scene.frame_start, scene.frame_end) == (101, 100 + len(rows)), "offset frame range")
    names = sorted(k for k in empty.keys() if k.startswith("band_"))
    check(names == ["band_02", "band_03", "band_04", "band_07"], "chosen bands only: %s" % names)
    for frame in probe_frames(rows):
        for band in (2, 3, 4, 7):
            expected = 2.0 * rows[frame - 1][band - 1]
            got = fcurve(empty, '["band_%02d"]' % band).evaluate(frame + 100)
            check(got == expected, "NTSC band %d at label %d: %r, expected %r"
                  % (band, frame, got, expected))


def test_cr_lf_file_matches(path, rows):
    with open(path, "rb") as stream:
        text = stream.read()
    crlf = os.path.join(tempfile.mkdtemp(), "FFTDATA.rtf")
    with open(crlf, "wb") as stream:
        stream.write(text.replace(b"\n", b"\r\n"))
    empty = bpy.data.objects.new("crlf probe", None)
    bpy.context.scene.collection.objects.link(empty)
    bpy.context.view_layer.objects.active = empty
    import_file(crlf, target="PROPERTIES", normalisation="OFF", attack=0.0, release=0.0)
    for frame in probe_frames(rows):
        got = fcurve(empty, '["band_05"]').evaluate(frame)
        check(got == rows[frame - 1][4], "CR LF band 5 at frame %d" % frame)


def test_malformed_files_report_the_line(path):
    with open(path, "rb") as stream:
        lines = stream.read().split(b"\n")
    lines[6] = lines[6].replace(b" ", b" x", 3)
    bad = os.path.join(tempfile.mkdtemp(), "FFTDATA.rtf")
    with open(bad, "wb") as stream:
        stream.write(b"\n".join(lines))
    for target, file_path, words in (("BARS", bad, "line 7"),
                                     ("PROPERTIES", bad + ".missing", "Cannot read")):
        try:
            import_file(file_path, target=target)
            check(False, "%s refused" % file_path)
        except RuntimeError as error:
            check(words in str(error), "message names the fault: %s" % error)


def test_bars_follow_the_file(path, rows):
    before = set(bpy.data.objects)
    import_file(path, target="BARS", normalisation="OFF", attack=0.0, release=0.0,
                value_scale=0.5, add_camera=False)
    bars = sorted((o for o in bpy.data.objects if o not in before and o.name.startswith("KORVAL bar")),
                  key=lambda o: o["band"])
    check(len(bars) == len(rows[0]), "one bar per band: %d" % len(bars))
    for frame in probe_frames(rows):
        for bar in bars:
            expected = 0.5 * rows[frame - 1][bar["band"] - 1]
            got = fcurve(bar, "scale", 2).evaluate(frame)
            check(got == expected, "bar %d at frame %d: %r, expected %r"
                  % (bar["band"], frame, got, expected))
    for bar in bars:
        bpy.data.objects.remove(bar)


def render_default_bars(path, rows, out_png):
    scene = bpy.context.scene
    for obj in list(scene.objects):
        obj.hide_render = True
    before = set(bpy.data.objects)
    import_file(path, target="BARS")  # every option at its default
    new = [o for o in bpy.data.objects if o not in before]
    bars = [o for o in new if o.name.startswith("KORVAL bar")]
    for bar in bars:
        values = [point.co[1] for point in fcurve(bar, "scale", 2).keyframe_points]
        check(min(values) == 0.0 and abs(max(values) - 1.0) < 1e-6,
              "default levels of bar %d span 0..1" % bar["band"])
    # The frame where the bars differ most from each other.
    curves = [fcurve(bar, "scale", 2) for bar in bars]

    def spread(frame):
        values = [curve.evaluate(frame) for curve in curves]
        mean = sum(values) / len(values)
        return sum((v - mean) ** 2 for v in values)

    frame = max(range(1, len(rows) + 1), key=spread)
    scene.frame_set(frame)
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 16
    scene.cycles.use_denoising = False
    scene.render.resolution_x = 480
    scene.render.resolution_y = 270
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = out_png
    bpy.ops.render.render(write_still=True)
    check(os.path.exists(out_png), "rendered %s" % out_png)
    image = bpy.data.images.load(out_png)
    pixels = list(image.pixels)
    coloured = 0
    for i in range(0, len(pixels), 4):
        r, g, b = pixels[i:i + 3]
        if max(r, g, b) - min(r, g, b) > 0.25:
            coloured += 1
    share = coloured / (len(pixels) // 4)
    print("rendered frame %d: %.1f%% of pixels strongly coloured" % (frame, 100 * share))
    check(share > 0.02, "bars visible in the render (%.3f)" % share)


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("pal_db")
    parser.add_argument("ntsc")
    args = parser.parse_args(argv)

    install(args.zip)
    rows = test_properties_pal_db(args.pal_db)
    test_properties_ntsc_subset_offset(args.ntsc)
    test_cr_lf_file_matches(args.pal_db, rows)
    test_malformed_files_report_the_line(args.pal_db)
    test_bars_follow_the_file(args.pal_db, rows)
    render_default_bars(args.ntsc, read_records(args.ntsc)[1], os.path.abspath(args.render))

    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all add-on checks passed")


try:
    main()
except SystemExit:
    raise
except BaseException as error:  # a crash of the test itself is a failure too
    import traceback
    traceback.print_exc()
    print("test stopped:", error)
    sys.exit(1)
sys.exit(0)
