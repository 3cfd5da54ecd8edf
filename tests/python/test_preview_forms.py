"""korval-preview on the three forms of the data file: the records, the rate and the bands'
edges read alike from each; the rate from the file where it says one and required where it
does not; a video at the file's rate with the song in it, whose pictures show each record's
bars in its own frame."""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

PREVIEW = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "preview.py")
sys.path.insert(0, os.path.join(os.path.dirname(PREVIEW)))
sys.path.insert(1, os.path.join(os.path.dirname(PREVIEW), "..", "blender", "korval_fftdata"))

from korval_preview import PreviewError  # noqa: E402
from korval_preview.levels_file import read_levels  # noqa: E402
from korval_preview.video import HEIGHT, WIDTH, Progress  # noqa: E402

try:
    import matplotlib  # noqa: F401
    HAVE_MATPLOTLIB = True
except ImportError:
    HAVE_MATPLOTLIB = False
HAVE_FFMPEG = bool(shutil.which("ffmpeg") and shutil.which("ffprobe"))

EDGES = [21.533203125, 64.599609375, 193.798828125, 366.064453125, 796.728515625]


def levels_of(frame, bands=4):
    """Record `frame` (from 0): bars of clearly different heights, a new set every frame."""
    return [20 + (frame * 37 + band * 53) % 200 for band in range(bands)]


def text_form(rows):
    return "\n %d \n" % len(rows) + "".join(
        "%d \t%s\n" % (f + 1, "".join("%d " % v for v in row)) for f, row in enumerate(rows))


def csv_form(rows, rate, edges=EDGES):
    names = ["band_%d_%d_%dhz" % (b + 1, round(lo), round(hi))
             for b, (lo, hi) in enumerate(zip(edges, edges[1:]))]
    lines = ["frame,time_s," + ",".join(names)]
    for f, row in enumerate(rows):
        lines.append("%d,%r,%s" % (f + 1, float(f / rate) if f else 0,
                                   ",".join(str(v) for v in row)))
    return "\n".join(lines) + "\n"


def json_form(rows, rate, edges=EDGES):
    return json.dumps({"program": "korval", "levels": "music",
                       "frame_rate": {"num": rate.numerator, "den": rate.denominator,
                                      "fps": float(rate)},
                       "sample_rate": 44100, "bands": len(rows[0]), "band_edges_hz": edges,
                       "feedback": 0, "frame_count": len(rows), "records": rows})


def wave(seconds, rate=8000):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<h", (n * 97) % 20000 - 10000) for n in range(frames))
    return struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1,
                       1, rate, rate * 2, 2, 16, b"data", len(data)) + data


def run(*args):
    return subprocess.run([sys.executable, PREVIEW] + list(args), capture_output=True,
                          text=True, timeout=240)


class Forms(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name, content=None):
        path = os.path.join(self.folder.name, name)
        if content is not None:
            with open(path, "wb") as stream:
                stream.write(content if isinstance(content, bytes) else content.encode("ascii"))
        return path

    def test_the_three_forms_read_alike(self):
        rows = [levels_of(f) for f in range(30)]
        cases = [("FFTDATA.rtf", text_form(rows), None, None),
                 ("song.csv", csv_form(rows, Fraction(24)), Fraction(24),
                  [22.0, 65.0, 194.0, 366.0, 797.0]),
                 ("song.json", json_form(rows, Fraction(30000, 1001)), Fraction(30000, 1001),
                  EDGES),
                 ("ntsc.csv", csv_form(rows, Fraction(60000, 1001)), Fraction(60000, 1001),
                  [22.0, 65.0, 194.0, 366.0, 797.0])]
        for name, content, rate, edges in cases:
            with self.subTest(name=name):
                levels = read_levels(self.path(name, content))
                self.assertEqual(levels.rows, rows)
                self.assertEqual(levels.rate, rate)
                self.assertEqual(levels.edges, edges)
                self.assertEqual(levels.notes, [])

    def test_bands_per_channel_show_channel_1_and_say_so(self):
        rows = [levels_of(f) for f in range(10)]
        other = [[255 - v for v in row] for row in rows]
        plain = csv_form(rows, Fraction(25)).splitlines()
        names = plain[0].split(",")[2:]
        lines = ["frame,time_s," + ",".join(["ch1_" + n for n in names] + ["ch1_level"] +
                                            ["ch2_" + n for n in names] + ["ch2_level"])]
        for line, second in zip(plain[1:], other):
            lines.append(line + ",99," + ",".join(map(str, second)) + ",98")
        document = json.loads(json_form(rows, Fraction(25)))
        document["records"] = [[a, b] for a, b in zip(rows, other)]
        document["level"] = [[99, 98]] * len(rows)
        for name, content in (("each.csv", "\n".join(lines) + "\n"),
                              ("each.json", json.dumps(document))):
            with self.subTest(name=name):
                levels = read_levels(self.path(name, content))
                self.assertEqual(levels.rows, rows)
                self.assertEqual(levels.rate, Fraction(25))
                self.assertEqual(len(levels.notes), 1)
                self.assertIn("channel 1", levels.notes[0])

    def test_files_that_are_no_data_files_say_why(self):
        cases = [("song.json", '{"records": [[1, 2]]}', "frame_rate"),
                 ("song.json", '{"frame_rate": {"num": 24, "den": 1}}', "records"),
                 ("song.json", '{"frame_rate": {"num": 24, "den": 1}, "records": [[1], [1, 2]]}',
                  "record 2"),
                 ("song.json", "{", "not JSON"),
                 ("song.csv", "frame,time_s,band_1_22_65hz\n1,0,7\n2,0.04,x\n", "line 3"),
                 ("song.csv", "frame,time,level\n1,0,7\n", "no time_s"),
                 ("song.csv", "frame,time_s,band_1_22_65hz\n", "no records")]
        for name, content, words in cases:
            with self.subTest(content=content):
                with self.assertRaises(PreviewError) as raised:
                    read_levels(self.path(name, content))
                self.assertIn(words, str(raised.exception))

    @unittest.skipUnless(HAVE_MATPLOTLIB, "needs matplotlib")
    def test_the_rate_comes_from_the_file_or_is_required(self):
        rows = [levels_of(f) for f in range(30)]
        text = self.path("FFTDATA.rtf", text_form(rows))
        csv = self.path("song.csv", csv_form(rows, Fraction(24)))
        data = self.path("song.json", json_form(rows, Fraction(30000, 1001)))
        cases = [([text], 1, "does not say its frame rate"),
                 ([text, "--fps=25"], 0, ""),
                 ([text, "--ntsc"], 0, ""),
                 ([csv], 0, ""),
                 ([csv, "--fps=24"], 0, ""),
                 ([csv, "--fps=25"], 1, "song.csv is at 24 fps, not the 25 fps given"),
                 ([data, "--ntsc"], 0, ""),
                 ([data, "--fps=29.97"], 1, "30000/1001 (29.97) fps, not the 29.97 fps given")]
        for arguments, status, words in cases:
            with self.subTest(arguments=arguments):
                picture = self.path("out.png")
                if os.path.exists(picture):
                    os.remove(picture)
                result = run(arguments[0], picture, *arguments[1:])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(os.path.exists(picture), status == 0)

    def test_a_progress_line_on_long_songs_only(self):
        for total, lines in ((250, 0), (251, 11), (5000, 11)):  # 0 %, 10 %, ... 100 %
            with self.subTest(total=total):
                stream = io.StringIO()
                progress = Progress(total, stream)
                for done in range(1, total + 1):
                    progress.frame(done)
                shown = stream.getvalue().splitlines()
                self.assertEqual(len(shown), lines)
                if lines:
                    self.assertEqual(shown[-1], "korval-preview: frame %d of %d (100 %%)"
                                     % (total, total))


def probe(path, *entries):
    result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-of", "json",
                             "-show_entries", ",".join(entries), path],
                            capture_output=True, text=True, timeout=120)
    return json.loads(result.stdout)["streams"]


def bar_heights(png_rgb, bands, low, high):
    """The bars' heights in band values, measured on a picture of the video: the orange
    pixels of the column at each bar's middle."""
    heights = []
    for band in range(bands):
        x = int(WIDTH * (0.08 + 0.9 * (band + 0.6) / bands))
        lit = sum(1 for y in range(HEIGHT)
                  if png_rgb[(y * WIDTH + x) * 3] > 180 and
                  80 < png_rgb[(y * WIDTH + x) * 3 + 1] < 170 and
                  png_rgb[(y * WIDTH + x) * 3 + 2] < 120)
        heights.append(low + lit / (0.62 * HEIGHT) * (high - low))
    return heights


@unittest.skipUnless(HAVE_MATPLOTLIB and HAVE_FFMPEG, "needs matplotlib, ffmpeg and ffprobe")
class Video(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_a_video_at_the_files_rate_with_the_song(self):
        rows = [levels_of(f) for f in range(36)]
        song = self.path("song.wav")
        with open(song, "wb") as stream:
            stream.write(wave(3.0))
        for name, content, rate in (("song.json", json_form(rows, Fraction(12)), "12/1"),
                                    ("song.csv", csv_form(rows, Fraction(30000, 1001)),
                                     "30000/1001")):
            with self.subTest(name=name):
                data, video = self.path(name), self.path(name + ".mp4")
                with open(data, "w") as stream:
                    stream.write(content)
                result = run(data, "--video=" + video, "--song=" + song)
                self.assertEqual(result.returncode, 0, result.stderr)
                streams = probe(video, "stream=codec_type,r_frame_rate,nb_read_frames,width,"
                                "start_time")
                kinds = {s["codec_type"]: s for s in streams}
                self.assertEqual(sorted(kinds), ["audio", "video"])
                for kind in kinds.values():  # the song and frame 1 start together
                    self.assertAlmostEqual(float(kind["start_time"]), 0.0, delta=0.001)
                self.assertEqual(kinds["video"]["r_frame_rate"], rate)
                self.assertEqual(int(kinds["video"]["nb_read_frames"]), len(rows))
                self.assertEqual(kinds["video"]["width"], WIDTH)
                self.assertEqual([n for n in os.listdir(self.folder.name) if "part" in n], [])

    def test_each_frame_shows_its_own_record(self):
        rows = [levels_of(f) for f in range(24)]
        data, video = self.path("song.json"), self.path("song.mp4")
        with open(data, "w") as stream:
            stream.write(json_form(rows, Fraction(10)))
        result = run(data, "--video=" + video)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no --song", result.stderr)
        low, high = 0, max(max(row) for row in rows)
        for frame in (0, 13, 23):
            with self.subTest(frame=frame):
                picture = subprocess.run(
                    ["ffmpeg", "-v", "error", "-i", video, "-vf", "select=eq(n\\,%d)" % frame,
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                    capture_output=True, timeout=120).stdout
                self.assertEqual(len(picture), WIDTH * HEIGHT * 3)
                heights = bar_heights(picture, 4, low, high)
                for measured, wanted in zip(heights, rows[frame]):
                    self.assertAlmostEqual(measured, wanted, delta=3, msg=(heights, rows[frame]))

    def test_failures_leave_the_video_as_it_was(self):
        rows = [levels_of(f) for f in range(5)]
        data = self.path("song.json")
        with open(data, "w") as stream:
            stream.write(json_form(rows, Fraction(10)))
        not_a_song = self.path("notes.txt")
        with open(not_a_song, "w") as stream:
            stream.write("no sound here\n")
        cases = [(["--song=" + self.path("absent.wav")], "cannot read the song"),
                 (["--song=" + not_a_song], "ffmpeg could not write"),
                 (["--song=" + self.folder.name], "it is not a file")]
        for extra, words in cases:
            with self.subTest(extra=extra):
                video = self.path("out.mp4")
                with open(video, "w") as stream:
                    stream.write("the video of an earlier run")
                result = run(data, "--video=" + video, *extra)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                with open(video) as stream:
                    self.assertEqual(stream.read(), "the video of an earlier run")
                self.assertEqual([n for n in os.listdir(self.folder.name) if "part" in n], [])


if __name__ == "__main__":
    unittest.main()
