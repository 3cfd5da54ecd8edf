"""Reading FFTDATA.rtf: layout, both line ends, number forms, and errors that
name the line."""

import os
import sys
import tempfile
import unittest
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import datafile  # noqa: E402

# Two records of four bands, in the writer's exact layout.
GOOD = "\n 2 \n1 \t37 52 21 14 \n2 \t40 49 25 -3 \n"


class GoodFiles(unittest.TestCase):
    def test_both_line_ends_give_the_same_contents(self):
        for name, text in (("LF", GOOD), ("CR LF", GOOD.replace("\n", "\r\n"))):
            with self.subTest(name):
                data = datafile.parse(text)
                self.assertEqual(data.frame_count, 2)
                self.assertEqual(data.labels, [1, 2])
                self.assertEqual(data.rows, [[37, 52, 21, 14], [40, 49, 25, -3]])
                self.assertEqual(data.band_count, 4)

    def test_number_forms_of_the_writer(self):
        text = "\n 1 \n1 \t0 255 -3 150.5 1e+006 2.5e-005 \n"
        self.assertEqual(datafile.parse(text).rows[0], [0, 255, -3, 150.5, 1e6, 2.5e-5])

    def test_a_long_run_reads_through_the_exponent_labels(self):
        count = 1000003
        parts = ["\n %d \n" % count]
        for n in range(1, count + 1):
            label = "%.6g" % n
            if "e+" in label:
                mantissa, exponent = label.split("e+")
                label = "%se+%03d" % (mantissa, int(exponent))
            parts.append("%s \t%d \n" % (label, n % 256))
        data = datafile.parse("".join(parts))
        self.assertEqual(len(data.labels), count)
        self.assertEqual(data.labels[-1], count)
        self.assertEqual(data.rows[-1], [count % 256])

    def test_header_only_and_trailing_blank_lines(self):
        self.assertEqual(datafile.parse("\n 0 \n").rows, [])
        self.assertEqual(datafile.parse(GOOD + "\n\r\n").labels, [1, 2])

    def test_read_from_disk_keeps_cr_lf(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "FFTDATA.rtf")
            with open(path, "wb") as stream:
                stream.write(GOOD.replace("\n", "\r\n").encode("ascii"))
            self.assertEqual(datafile.read(path).rows[1], [40, 49, 25, -3])


class LastLineWithoutLineEnd(unittest.TestCase):
    """A run still writing the file, or a killed one, leaves its last line without its line
    end, however much of it is there: it is left out with a warning."""

    def test_is_left_out_with_a_warning(self):
        for cut in ("2", "2 \t4", "2 \t40 49 25 -", "2 \t40 49 25 -3"):
            for end in ("\n", "\r\n"):
                with self.subTest(cut=cut, end=end):
                    text = ("\n 2 \n1 \t37 52 21 14 \n" + cut).replace("\n", end)
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        data = datafile.parse(text)
                    self.assertEqual(data.rows, [[37, 52, 21, 14]])
                    self.assertEqual(len(caught), 1)
                    self.assertTrue(issubclass(caught[0].category, datafile.IncompleteLastLine))
                    self.assertIn("line 4 has no line end", str(caught[0].message))

    def test_whole_files_give_no_warning(self):
        for text in (GOOD, GOOD + "  ", "\n 0 \n", GOOD.replace("\n", "\r\n")):
            with self.subTest(text=text):
                with warnings.catch_warnings():
                    warnings.simplefilter("error")
                    self.assertEqual(len(datafile.parse(text).rows), 0 if text == "\n 0 \n" else 2)

    def test_read_from_disk_during_a_run(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "FFTDATA.rtf")
            with open(path, "wb") as stream:
                stream.write(b"\n 2 \n1 \t37 52 21 14 \n2 \t40 4")
            with warnings.catch_warnings(record=True):
                warnings.simplefilter("always")
                self.assertEqual(datafile.read(path).labels, [1])


class BadFiles(unittest.TestCase):
    CASES = [
        # (text, line, words in the message)
        ("", 1, "empty"),
        ("\n", 2, "no header line"),
        ("hello\n 2 \n", 1, "expected an empty line"),
        ("\n two \n", 2, "frame count"),
        ("\n -2 \n", 2, "frame count"),
        ("\n 2 \n1 \t1 2 \n3 \t1 2 \n", 4, "label 3 where label 2"),
        ("\n 2 \n2 \t1 2 \n", 3, "label 2 where label 1"),
        ("\n 2 \n1 \t1 2 \n2 \t1 x \n", 4, "band value 2 'x' is not a number"),
        ("\n 2 \n1 \t1 2 \n2 \t1 nan \n", 4, "not a number"),
        ("\n 2 \n1 \t1 2 \n2 \t1 1_0 \n", 4, "not a number"),
        ("\n 2 \n1 \t1 2 \n2 \t1 1e999 \n", 4, "out of range"),
        ("\n 2 \n1 \t1 2 \n2 \t1 2 3 \n", 4, "3 band values where line 3 has 2"),
        ("\n 2 \n1 \t1 2 \n2 \t1 \n", 4, "1 band values where line 3 has 2"),
        ("\n 3", 2, "header line is incomplete"),
        ("\n 2 \n1 \t1 2 \n\n2 \t1 2 \n", 4, "empty line among the records"),
        ("\n 2 \n1 \n", 3, "no band values"),
        ("\n 2 \n1 \t1 \xe9 \n", 3, "not a number"),
    ]

    def test_each_fault_names_its_line(self):
        for text, line, words in self.CASES:
            for end in ("\n", "\r\n"):
                with self.subTest(text=text, end=end):
                    with self.assertRaises(datafile.FftDataError) as caught:
                        datafile.parse(text.replace("\n", end))
                    self.assertEqual(caught.exception.line, line)
                    message = str(caught.exception)
                    self.assertTrue(message.startswith("line %d: " % line), message)
                    self.assertIn(words, message)

    def test_a_binary_file_is_refused_on_line_1(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "audio.wav")
            with open(path, "wb") as stream:
                stream.write(b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00")
            with self.assertRaises(datafile.FftDataError) as caught:
                datafile.read(path)
            self.assertEqual(caught.exception.line, 1)

    def test_the_error_is_a_value_error(self):
        self.assertTrue(issubclass(datafile.FftDataError, ValueError))


if __name__ == "__main__":
    unittest.main()
