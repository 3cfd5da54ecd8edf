"""Reading the beat file of korval --beats (the add-on's beatfile module without
Blender)."""

import fractions
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import beatfile  # noqa: E402

Beat = beatfile.Beat

# As the program writes it: a run at 24 fps on a groove in 3 at 150 bpm whose first beat
# is the last of a bar.
WRITTEN = ("# korval beats: FRAME SECONDS BAR BEAT\n# tempo 150.0\n# meter 3\n# fps 24\n"
           "4 0.125 1 3\n13 0.500 2 1\n23 0.900 2 2\n32 1.300 2 3\n42 1.700 3 1\n")
BEATS = [Beat(4, 0.125, 1, 3), Beat(13, 0.5, 2, 1), Beat(23, 0.9, 2, 2), Beat(32, 1.3, 2, 3),
         Beat(42, 1.7, 3, 1)]
HEAD = "# korval beats: FRAME SECONDS BAR BEAT\n"


class GoodFiles(unittest.TestCase):
    def test_the_program_s_layout_with_both_line_ends(self):
        for name, text in (("LF", WRITTEN), ("CR LF", WRITTEN.replace("\n", "\r\n")),
                           ("no last line end", WRITTEN.rstrip("\n")),
                           ("blank lines", WRITTEN.replace("\n", "\n\n"))):
            with self.subTest(name):
                found = beatfile.parse(text)
                self.assertEqual((found.tempo, found.meter, found.rate), (150.0, 3, 24))
                self.assertEqual(found.beats, BEATS)

    def test_bar_starts_are_the_first_beats(self):
        found = beatfile.parse(WRITTEN)
        self.assertEqual([(b.frame, b.bar) for b in found.bar_starts()], [(13, 2), (42, 3)])

    def test_no_beat(self):
        found = beatfile.parse(HEAD + "# tempo 0.0\n# meter 0\n# fps 25\n")
        self.assertEqual((found.tempo, found.meter, found.beats, found.bar_starts()),
                         (0.0, 0, [], []))

    def test_rates(self):
        for text, rate in (("25", 25), ("29.97", fractions.Fraction(2997, 100)),
                           ("30000/1001", fractions.Fraction(30000, 1001))):
            with self.subTest(text):
                found = beatfile.parse(HEAD + "# tempo 0.0\n# meter 0\n# fps %s\n" % text)
                self.assertEqual(found.rate, rate)

    def test_comments_of_later_versions_are_skipped(self):
        found = beatfile.parse(WRITTEN.replace("# fps 24\n", "# fps 24\n# swing 0.12\n"))
        self.assertEqual(found.beats, BEATS)

    def test_read_from_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "song.beats")
            with open(path, "wb") as stream:
                stream.write(WRITTEN.encode("ascii"))
            self.assertEqual(beatfile.read(path).beats, BEATS)


class BadFiles(unittest.TestCase):
    def test_the_line_and_what_is_wrong(self):
        beats = WRITTEN.splitlines(keepends=True)
        cases = (
            ("", 1, "found an empty file"),
            ("# korval onsets: FRAME SECONDS STRENGTH\n# tempo 120.0\n", 1,
             "found '# korval onsets"),
            ("13 0.500 1 1\n", 1, "no beat file"),
            (HEAD + "13 0.500 1 1\n", 2, "before the line '# meter N'"),
            (HEAD + "# meter four\n", 2, "expected '# meter N'"),
            (HEAD + "# tempo fast\n", 2, "expected '# tempo BPM'"),
            (HEAD + "# fps 0\n", 2, "expected '# fps RATE'"),
            ("".join(beats[:5]) + "13 0.500 2\n", 6, "expected FRAME SECONDS BAR BEAT"),
            ("".join(beats[:5]) + "0 0.500 2 1\n", 6, "frame '0' is not a frame number"),
            ("".join(beats[:5]) + "13 -0.5 2 1\n", 6, "time '-0.5' is not a number"),
            ("".join(beats[:5]) + "13 0.500 0 1\n", 6, "bar '0' is not a bar number"),
            ("".join(beats[:5]) + "13 0.500 2 4\n", 6, "beat '4' is not a beat of a bar of 3"),
            ("".join(beats[:5]) + "13 0.500 2 0\n", 6, "beat '0' is not a beat"),
        )
        for text, line, words in cases:
            with self.subTest(text=text):
                with self.assertRaises(beatfile.BeatFileError) as caught:
                    beatfile.parse(text)
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))
                self.assertTrue(str(caught.exception).startswith("line %d: " % line))

    def test_a_missing_file_is_an_os_error(self):
        with self.assertRaises(OSError):
            beatfile.read(os.path.join(tempfile.gettempdir(), "no-such-korval.beats"))


if __name__ == "__main__":
    unittest.main()
