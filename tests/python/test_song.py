"""From a song to a data file: the program's command line, the WAVE it gets, and a run
of a stand-in program (the add-on's song module without Blender)."""

import fractions
import os
import stat
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import song  # noqa: E402

F = fractions.Fraction


def write_program(folder, name, body):
    """A stand-in for korval: a Python script with `body` as its main code."""
    path = os.path.join(folder, name)
    with open(path, "w") as stream:
        stream.write("#!%s\nimport os, sys, time\n" % sys.executable + textwrap.dedent(body))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class FrameRates(unittest.TestCase):
    def test_scene_rates_as_fractions(self):
        cases = [((25, 1.0), F(25)), ((30, 1.001), F(30000, 1001)), ((24, 1.001), F(24000, 1001)),
                 ((60, 1.0), F(60)), ((24, 1.0), F(24)), ((50, 2.0), F(25))]
        for (fps, base), rate in cases:
            with self.subTest(fps=fps, base=base):
                self.assertEqual(song.scene_rate(fps, base), rate)

    def test_rate_text(self):
        self.assertEqual(song.rate_text(F(24)), "24")
        self.assertEqual(song.rate_text(F(30000, 1001)), "30000/1001")

    def test_nearest_classic_timing(self):
        self.assertEqual(song.nearest_classic_timing(F(24)), (0, song.PAL_RATE))
        self.assertEqual(song.nearest_classic_timing(F(30)), (1, song.NTSC_RATE))
        self.assertEqual(song.nearest_classic_timing(F(60)), (1, song.NTSC_RATE))


class Arguments(unittest.TestCase):
    def test_command_lines(self):
        ntsc = F(30000, 1001)
        cases = [
            # levels, bands, feedback, rate, program knows options -> arguments, rate run
            ("AMPLITUDE", 32, 0, F(25), False, ["1", "2", "0", "0"], F(25)),
            ("DECIBELS", 64, 9, ntsc, True, ["2", "3", "1", "9"], ntsc),
            ("POWER", 8, 4, F(25), True, ["0", "0", "0", "4"], F(25)),
            ("AMPLITUDE", 16, 0, F(24), True, ["--fps=24", "1", "1", "0", "0"], F(24)),
            ("AMPLITUDE", 16, 0, F(24), False, ["1", "1", "0", "0"], F(25)),
            ("DECIBELS", 16, 2, F(60), False, ["2", "1", "1", "2"], ntsc),
            ("MUSIC", 32, 0, F(25), True, ["--levels=music", "--fps=25", "1", "2", "0", "0"],
             F(25)),
            ("MUSIC", 16, 3, ntsc, True,
             ["--levels=music", "--fps=30000/1001", "1", "1", "0", "3"], ntsc),
        ]
        for levels, bands, feedback, rate, options, args, run_rate in cases:
            with self.subTest(levels=levels, rate=rate, options=options):
                settings = song.Settings(levels, bands, feedback, rate)
                self.assertEqual(song.arguments(settings, options), (args, run_rate))

    def test_music_levels_need_a_program_with_options(self):
        with self.assertRaisesRegex(song.SongError, "--levels"):
            song.arguments(song.Settings("MUSIC", 32, 0, F(25)), False)


class InFolder(unittest.TestCase):
    """Each test gets a temporary folder, self.dir."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.dir = self.folder.name


class Wave(InFolder):
    def test_a_wave_song_is_copied_byte_for_byte(self):
        source = os.path.join(self.dir, "song.wav")
        song._silent_wave(source, samples=10)
        with open(source, "ab") as stream:
            stream.write(b"LIST\x04\x00\x00\x00abcd")  # a trailing chunk stays as it is
        run_dir = os.path.join(self.dir, "run")
        os.mkdir(run_dir)
        target = song.prepare_wave(source, run_dir)
        self.assertEqual(os.path.basename(target), "audio.wav")
        with open(source, "rb") as a, open(target, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_wave_detection(self):
        cases = [(b"RIFF\x00\x00\x00\x00WAVEfmt ", True), (b"RF64\xff\xff\xff\xffWAVEds64", True),
                 (b"RIFF\x00\x00\x00\x00AVI LIST", False), (b"fLaC\x00\x00\x00\x22", False),
                 (b"ID3\x04", False), (b"", False)]
        for head, expected in cases:
            with self.subTest(head=head):
                path = os.path.join(self.dir, "probe")
                with open(path, "wb") as stream:
                    stream.write(head)
                self.assertEqual(song.is_wave(path), expected)

    def test_a_missing_song_is_named(self):
        with self.assertRaisesRegex(song.SongError, "Cannot read the song .*gone.mp3"):
            song.prepare_wave(os.path.join(self.dir, "gone.mp3"), self.dir)


class Runs(InFolder):
    def test_a_run_reports_progress_and_succeeds(self):
        program = write_program(self.dir, "korval", """
            with open("FFTDATA.rtf", "w") as out:
                out.write("\\n 4 \\n")
                for label in range(1, 5):
                    out.write("%d \\t1 2 \\n" % label)
                    out.flush()
                    time.sleep(0.15)
            print(" ".join(sys.argv[1:]))
            """)
        run = song.Run(program, ["1", "2", "0", "0"], self.dir)
        seen = []
        status = run.wait(seen.append, interval=0.02)
        self.assertEqual(status, 0)
        self.assertIsNone(run.failure(status))
        self.assertTrue(seen and all(0 <= f <= 1 for f in seen))
        self.assertEqual(seen, sorted(seen))
        self.assertGreater(len(set(seen)), 2, "progress moves: %s" % sorted(set(seen)))
        self.assertEqual(run.progress(), 1.0)
        self.assertEqual(run.error_line(), "1 2 0 0")

    def test_a_failing_run_gives_its_error_line(self):
        program = write_program(self.dir, "korval", """
            print()
            print(" Scale = amplitude ")
            print("Error: cannot write FFTDATA.rtf.")
            print(" Finished with errors ")
            sys.exit(1)
            """)
        run = song.Run(program, [], self.dir)
        message = run.failure(run.wait())
        self.assertEqual(message, "The KORVAL program failed (exit status 1): "
                                  "Error: cannot write FFTDATA.rtf.")

    def test_a_run_without_data_file_fails(self):
        program = write_program(self.dir, "korval", "print('help page')\n")
        run = song.Run(program, [], self.dir)
        self.assertEqual(run.failure(run.wait()), "The KORVAL program wrote no data file")

    def test_a_missing_program(self):
        with self.assertRaisesRegex(song.SongError, "Cannot run the KORVAL program"):
            song.Run(os.path.join(self.dir, "nothing"), [], self.dir)
        self.assertIsNone(song.find_program(os.path.join(self.dir, "nothing")))

    def test_cancel_stops_the_program(self):
        program = write_program(self.dir, "korval", "time.sleep(30)\n")
        run = song.Run(program, [], self.dir)
        run.cancel()
        self.assertIsNotNone(run.poll())

    def test_options_probe(self):
        # A program with options writes a data file; one without shows its help page
        # for five arguments and exits 0 all the same.
        with_options = write_program(self.dir, "with", """
            if sys.argv[1] == "--levels=music" and os.path.exists("audio.wav"):
                open("FFTDATA.rtf", "w").write("\\n 0 \\n")
            """)
        without = write_program(self.dir, "without", "print('help page')\n")
        self.assertTrue(song.knows_options(with_options))
        self.assertFalse(song.knows_options(without))
        self.assertFalse(song.knows_options(os.path.join(self.dir, "nothing")))


if __name__ == "__main__":
    unittest.main()
