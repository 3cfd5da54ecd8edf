"""tools/preview.py as a command: a picture from a good file, one clear
message and exit status 1 from a bad one."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

PREVIEW = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "preview.py")

try:
    import matplotlib  # noqa: F401
    HAVE_MATPLOTLIB = True
except ImportError:
    HAVE_MATPLOTLIB = False


def load_preview():
    location = importlib.util.spec_from_file_location("preview", PREVIEW)
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


def run(*args):
    return subprocess.run([sys.executable, PREVIEW] + list(args),
                          capture_output=True, text=True, timeout=120)


class Preview(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name, text=None):
        path = os.path.join(self.folder.name, name)
        if text is not None:
            with open(path, "wb") as stream:
                stream.write(text.encode("ascii"))
        return path

    @unittest.skipUnless(HAVE_MATPLOTLIB, "needs matplotlib")
    def test_draws_a_png_for_both_timings_and_line_ends(self):
        rows = "".join("%d \t%d %d -3 \n" % (n, n % 7, 255 - n) for n in range(1, 61))
        for end, extra in (("\n", ["--fps=25"]), ("\r\n", ["--ntsc"]), ("\n", ["--fps=30000/1001"])):
            with self.subTest(end=end):
                data = self.path("FFTDATA.rtf", ("\n 60 \n" + rows).replace("\n", end))
                picture = self.path("out.png")
                result = run(data, picture, *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(picture, "rb") as stream:
                    self.assertEqual(stream.read(8), b"\x89PNG\r\n\x1a\n")

    @unittest.skipUnless(HAVE_MATPLOTLIB, "needs matplotlib")
    def test_a_last_line_without_line_end_is_drawn_without_it_and_named(self):
        rows = "".join("%d \t%d %d -3 \n" % (n, n % 7, 255 - n) for n in range(1, 61))
        data = self.path("FFTDATA.rtf", "\n 61 \n" + rows + "61 \t4 2")
        result = run(data, self.path("out.png"), "--fps=25")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("preview: warning: ", result.stderr)
        self.assertIn("line 63 has no line end", result.stderr)

    def test_bad_files_end_in_one_message(self):
        cases = [
            ("\n 2 \n1 \t1 2 \n2 \t1 ? \n", "line 4"),
            ("\n", "line 2"),
            ("\n 0 \n", "no records"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                result = run(self.path("FFTDATA.rtf", text), self.path("out.png"))
                self.assertEqual(result.returncode, 1)
                self.assertIn(words, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_frame_rates_in_the_forms_of_the_program(self):
        frame_rate = load_preview().frame_rate
        for text, rate in (("24", 24.0), ("23.976", 23.976), ("30000/1001", 30000 / 1001),
                           ("1", 1.0), ("1000", 1000.0)):
            with self.subTest(text=text):
                self.assertAlmostEqual(frame_rate(text), rate)
        for text in ("", "0", "1001", "0.5", "24fps", "-24", "1/2/3", "30000/", "/1001", "24/0", "1.2.3"):
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    frame_rate(text)

    def test_a_bad_frame_rate_ends_in_one_message(self):
        data = self.path("FFTDATA.rtf", "\n 1 \n1 \t1 2 \n")
        result = run(data, self.path("out.png"), "--fps=fast")
        self.assertEqual(result.returncode, 1)
        self.assertIn("not a frame rate", result.stderr)
        self.assertNotIn("Traceback", result.stderr)

    def test_missing_file(self):
        result = run(self.path("absent.rtf"), self.path("out.png"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read", result.stderr)


if __name__ == "__main__":
    unittest.main()
