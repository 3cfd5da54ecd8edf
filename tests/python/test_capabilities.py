"""What the add-on learns from `korval --version`: the version, the options and the
input formats, asked once per program file."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import capabilities  # noqa: E402
from test_song import write_program  # noqa: E402

LICENCE = ("Licence: GPL-3.0-or-later, the GNU General Public License version 3 or later\n"
           "<https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n")


class Parse(unittest.TestCase):
    def test_what_each_form_of_answer_states(self):
        both = ("korval 1.1.0\n" + LICENCE + "Options: --levels=WORD --fps=RATE --input=FILE "
                "--skip=SAMPLES --help\nInputs: wav flac ogg oga opus mp3 aiff\n")
        cases = [
            # The answer -> version, options known (of a few asked), inputs read (of a few).
            (both, (1, 1, 0), {"--levels", "--fps", "--input", "--skip"},
             {"wav", "ogg", "aif", "flac"}),
            ("korval 1.1.0\r\n" + LICENCE.replace("\n", "\r\n") + "Inputs: wav\r\n", (1, 1, 0),
             {"--levels", "--fps", "--input", "--skip", "--onsets"}, {"wav"}),
            # 1.0.1 lists neither: its options, WAVE alone.
            ("korval 1.0.1\n" + LICENCE, (1, 0, 1),
             {"--levels", "--fps", "--input", "--skip", "--onsets"}, {"wav"}),
            # A help page, or nothing: the four numbers on audio.wav.
            ("KORVAL 1.0\n\nUsage: ...\n", None, set(), {"wav"}),
            ("", None, set(), {"wav"}),
        ]
        asked = ("--levels", "--fps", "--input", "--skip", "--onsets", "--beats")
        for text, version, options, inputs in cases:
            with self.subTest(text=text[:40]):
                known = capabilities.parse(text)
                self.assertEqual(known.version, version)
                self.assertEqual({name for name in asked if known.knows(name)}, options)
                self.assertEqual({name for name in ("wav", "ogg", "aif", "flac", "m4a", None)
                                  if known.reads(name)}, inputs)


class Ask(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.dir = folder.name

    def test_asked_once_while_the_program_stays_the_same(self):
        count = os.path.join(self.dir, "asked")
        program = write_program(self.dir, "korval", """
            open(%r, "a").write("x")
            print("korval 1.1.0")
            print("Inputs: wav")
            """ % count)
        self.assertFalse(capabilities.ask(program).reads("flac"))
        self.assertFalse(capabilities.ask(program).reads("flac"))
        with open(count) as stream:
            self.assertEqual(stream.read(), "x")
        write_program(self.dir, "korval", """
            print("korval 1.1.0")
            print("Inputs: wav flac")
            """)
        os.utime(program, (1, 1))
        self.assertTrue(capabilities.ask(program).reads("flac"))

    def test_a_program_that_fails_the_question_states_nothing(self):
        program = write_program(self.dir, "korval", """
            print("korval 1.1.0")
            print("Inputs: wav flac")
            sys.exit(1)
            """)
        self.assertIs(capabilities.ask(program), capabilities.CLASSIC)

    def test_a_program_that_cannot_be_asked_is_named(self):
        hanging = write_program(self.dir, "hanging", "time.sleep(30)\n")
        not_run = os.path.join(self.dir, "not-run")
        with open(not_run, "w") as stream:
            stream.write("plain text")
        os.chmod(not_run, 0o755)
        cases = [(os.path.join(self.dir, "missing"), r"\ACannot run the KORVAL program .*missing"),
                 (not_run, r"\ACannot run the KORVAL program .*not-run: "),
                 (hanging, r"\AThe KORVAL program .*hanging gave no answer to --version within "
                           r"1 s: set the path of korval in the add-on's preferences\Z")]
        seconds = capabilities.ASK_SECONDS
        capabilities.ASK_SECONDS = 1
        self.addCleanup(setattr, capabilities, "ASK_SECONDS", seconds)
        for program, message in cases:
            with self.subTest(program=os.path.basename(program)):
                with self.assertRaisesRegex(capabilities.ProgramError, message):
                    capabilities.ask(program)


if __name__ == "__main__":
    unittest.main()
