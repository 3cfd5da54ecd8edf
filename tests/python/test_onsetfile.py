"""Reading the onset file of korval --onsets, the pulse keyed from it, and the probe of
whether a program writes one (the add-on's onsetfile module without Blender)."""

import fractions
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import onsetfile  # noqa: E402

F = fractions.Fraction

# As the program writes it: a run at 24 fps on a groove at 174 bpm.
WRITTEN = ("# korval onsets: FRAME SECONDS STRENGTH\n# tempo 174.0\n# fps 24\n"
           "13 0.500 1.000\n17 0.673 0.412\n20 0.845 0.796\n")
ONSETS = [onsetfile.Onset(13, 0.5, 1.0), onsetfile.Onset(17, 0.673, 0.412),
          onsetfile.Onset(20, 0.845, 0.796)]


class GoodFiles(unittest.TestCase):
    def test_the_program_s_layout_with_both_line_ends(self):
        for name, text in (("LF", WRITTEN), ("CR LF", WRITTEN.replace("\n", "\r\n")),
                           ("no last line end", WRITTEN.rstrip("\n"))):
            with self.subTest(name):
                found = onsetfile.parse(text)
                self.assertEqual(found.tempo, 174.0)
                self.assertEqual(found.rate, 24)
                self.assertEqual(found.onsets, ONSETS)

    def test_rates_as_the_program_writes_them(self):
        for text, rate in (("24", F(24)), ("25", F(25)), ("29.97", F(2997, 100)),
                           ("23.976", F(23976, 1000)), ("30000/1001", F(30000, 1001)),
                           ("60", F(60))):
            with self.subTest(text):
                self.assertEqual(onsetfile.parse("# tempo 0.0\n# fps %s\n" % text).rate, rate)

    def test_comments_of_later_versions_and_blank_lines_are_skipped(self):
        text = ("# korval onsets: FRAME SECONDS STRENGTH\n# beats 4/4\n# tempo 97.3\n\n"
                "# fps 30000/1001\n# anything\n13 0.500 1.000\n\n17 0.673 0.412\n20 0.845 "
                "0.796\n\n\n")
        found = onsetfile.parse(text)
        self.assertEqual((found.tempo, found.rate), (97.3, F(30000, 1001)))
        self.assertEqual(found.onsets, ONSETS)

    def test_no_beat_and_no_onsets(self):
        found = onsetfile.parse("# korval onsets: FRAME SECONDS STRENGTH\n# tempo 0.0\n"
                                "# fps 25\n")
        self.assertEqual((found.tempo, found.rate, found.onsets), (0.0, 25, []))

    def test_a_file_without_tempo_or_fps_keeps_its_onsets(self):
        found = onsetfile.parse("7 0.253 0.983\n")
        self.assertEqual((found.tempo, found.rate), (None, None))
        self.assertEqual(found.onsets, [onsetfile.Onset(7, 0.253, 0.983)])

    def test_read_takes_the_bytes_of_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "song.onsets")
            with open(path, "wb") as stream:
                stream.write(WRITTEN.replace("\n", "\r\n").encode("ascii"))
            self.assertEqual(onsetfile.read(path).onsets, ONSETS)


class BadFiles(unittest.TestCase):
    def test_the_message_names_the_line_and_the_fault(self):
        head = "# tempo 120.0\n# fps 25\n"
        cases = (
            ("empty", "", 1, "no onset file"),
            ("only blank lines", "\n\n", 1, "no onset file"),
            ("a data file", "\n 3 \n1 \t37 52 21 14 \n2 \t40 49 25 -3 \n", 2,
             "expected FRAME SECONDS STRENGTH"),
            ("two fields", head + "7 0.253\n", 3, "expected FRAME SECONDS STRENGTH"),
            ("four fields", head + "7 0.253 0.9 1\n", 3, "expected FRAME SECONDS STRENGTH"),
            ("frame 0", head + "0 0.000 0.9\n", 3, "frame '0'"),
            ("negative frame", head + "-2 0.000 0.9\n", 3, "frame '-2'"),
            ("frame with a point", head + "7.5 0.253 0.9\n", 3, "frame '7.5'"),
            ("seconds not a number", head + "7 x 0.9\n", 3, "time 'x'"),
            ("seconds nan", head + "7 nan 0.9\n", 3, "time 'nan'"),
            ("strength above 1", head + "7 0.253 1.5\n", 3, "strength '1.5'"),
            ("strength negative", head + "7 0.253 -0.1\n", 3, "strength '-0.1'"),
            ("strength inf", head + "7 0.253 inf\n", 3, "strength 'inf'"),
            ("a later bad line", head + "7 0.253 0.9\n9 0.3\n", 4, "FRAME SECONDS"),
            ("tempo not a number", "# tempo fast\n", 1, "# tempo BPM"),
            ("tempo without number", "# tempo\n", 1, "# tempo BPM"),
            ("fps not a rate", "# tempo 90.0\n# fps PAL\n", 2, "# fps RATE"),
            ("fps over zero", "# tempo 90.0\n# fps 30/0\n", 2, "# fps RATE"),
            ("fps zero", "# tempo 90.0\n# fps 0\n", 2, "# fps RATE"),
        )
        for name, text, line, words in cases:
            with self.subTest(name):
                with self.assertRaises(onsetfile.OnsetFileError) as caught:
                    onsetfile.parse(text)
                self.assertEqual(caught.exception.line, line)
                self.assertIn("line %d: " % line, str(caught.exception))
                self.assertIn(words, str(caught.exception))

    def test_a_long_bad_token_is_cut_in_the_message(self):
        with self.assertRaises(onsetfile.OnsetFileError) as caught:
            onsetfile.parse("x" * 500 + " 1 1\n")
        self.assertLess(len(str(caught.exception)), 120)


class SameRate(unittest.TestCase):
    def test_written_rates_match_the_exact_ones_and_no_others(self):
        for written, exact, same in (("29.97", F(30000, 1001), True),
                                     ("23.976", F(24000, 1001), True),
                                     ("25", F(25), True), ("24", F(25), False),
                                     ("23.976", F(24), False), ("29.97", F(30), False),
                                     ("59.94", F(60000, 1001), True)):
            with self.subTest(written + " " + str(exact)):
                self.assertEqual(onsetfile.same_rate(onsetfile.parse_rate(written), exact), same)
                self.assertEqual(onsetfile.same_rate(onsetfile.parse_rate(written),
                                                     float(exact)), same)


def linear(keys, frame):
    """A linear F-curve through `keys`, held flat outside them, at `frame`."""
    if frame <= keys[0][0]:
        return keys[0][1]
    for (x0, y0), (x1, y1) in zip(keys, keys[1:]):
        if frame <= x1:
            return y0 + (y1 - y0) * (frame - x0) / (x1 - x0)
    return keys[-1][1]


def pulse(frames, heights, length, frame):
    """The pulse at `frame`, on its own terms: the highest of the falling lines."""
    return max([h * (length - (frame - f)) / length for f, h in zip(frames, heights)
                if 0 <= frame - f <= length] + [0.0])


class Pulses(unittest.TestCase):
    def test_one_onset_falls_over_four_frames(self):
        keys = onsetfile.pulse_keys([10])
        self.assertEqual(keys, [(9, 0.0), (10, 1.0), (14, 0.0)])
        self.assertEqual([linear(keys, f) for f in range(8, 17)],
                         [0, 0, 1, 0.75, 0.5, 0.25, 0, 0, 0])

    def test_the_curve_through_the_keys_is_the_pulse_on_every_frame(self):
        cases = (("apart", [10, 30], None, 4),
                 ("overlapping", [10, 12], None, 4),
                 ("next frame", [5, 6, 7], None, 4),
                 ("on frame 1", [1, 3], None, 4),
                 ("out of order, repeated", [20, 8, 20], None, 4),
                 ("strengths, a weak one in a strong one's fall", [10, 11, 20],
                  [1.0, 0.3, 0.6], 4),
                 ("a strong one in a weak one's fall", [10, 12], [0.2, 1.0], 4),
                 ("longer fall", [10, 13, 40], [0.5, 1.0, 0.25], 8),
                 ("one frame", [10, 11, 15], None, 1))
        for name, frames, heights, length in cases:
            with self.subTest(name):
                keys = onsetfile.pulse_keys(frames, length, heights)
                self.assertEqual([f for f, _ in keys], sorted({f for f, _ in keys}))
                full = heights or [1.0] * len(frames)
                for frame in range(min(frames) - 5, max(frames) + length + 5):
                    self.assertAlmostEqual(linear(keys, frame),
                                           pulse(frames, full, length, frame), places=12,
                                           msg="frame %d of %s" % (frame, keys))
                self.assertLessEqual(len(keys), 3 * len(frames) + 1)

    def test_no_onsets_no_keys(self):
        self.assertEqual(onsetfile.pulse_keys([]), [])


if __name__ == "__main__":
    unittest.main()
