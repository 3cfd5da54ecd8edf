"""From a song to a data file: the program's command line, the WAVE it gets, and a run
of a stand-in program (the add-on's song module without Blender)."""

import fractions
import os
import stat
import struct
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import capabilities  # noqa: E402
import song  # noqa: E402
import song_head  # noqa: E402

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


def data_file_writer(records=4, delay=0.0):
    """Stand-in body: writes a data file of `records` records, one every `delay` s."""
    return textwrap.dedent("""
        with open("FFTDATA.rtf", "w") as out:
            out.write("\\n %d \\n")
            for label in range(1, %d):
                out.write("%%d \\t1 2 \\n" %% label)
                out.flush()
                time.sleep(%r)
        print(" ".join(sys.argv[1:]))
        """) % (records, records + 1, delay)


class Songs(InFolder):
    def test_wave_detection(self):
        cases = [(b"RIFF\x00\x00\x00\x00WAVEfmt ", True), (b"RF64\xff\xff\xff\xffWAVEds64", True),
                 (b"RIFF\x00\x00\x00\x00AVI LIST", False), (b"fLaC\x00\x00\x00\x22", False),
                 (b"ID3\x04", False), (b"", False)]
        for head, expected in cases:
            with self.subTest(head=head):
                path = os.path.join(self.dir, "probe")
                with open(path, "wb") as stream:
                    stream.write(head)
                self.assertEqual(song_head.is_wave(path), expected)

    def test_songs_that_cannot_be_read_are_named(self):
        cases = [(os.path.join(self.dir, "gone.mp3"), "gone.mp3: it has been moved or deleted"),
                 (self.dir, "is a folder: choose a song file")]
        for path, words in cases:
            with self.subTest(path=path):
                with self.assertRaisesRegex(song.SongError, words):
                    song.check_song(path)

    def test_kinds_of_song_from_their_first_bytes(self):
        frame = b"\xff\xfb\x90\x64" + bytes(32)
        id3 = b"ID3\x04\x00\x00\x00\x00\x01\x00" + bytes(128)  # a tag of 128 bytes
        ogg = b"OggS" + bytes(22) + b"\x01\x1e"
        cases = [(b"RIFF\x00\x00\x00\x00WAVEfmt ", "wave"), (b"BW64\xff\xff\xff\xffWAVE", "wave"),
                 (b"fLaC\x00\x00\x00\x22", "flac"), (ogg + b"\x01vorbis\x00", "vorbis"),
                 (ogg + b"OpusHead", "opus"), (ogg + b"\x7fFLAC\x01\x00", "other"),
                 (frame + b"Xing" + bytes(100), "mp3-gapless"), (frame + b"Info", "mp3-gapless"),
                 (frame + bytes(100), "mp3"), (id3 + frame + b"Info", "mp3-gapless"),
                 (id3 + frame + bytes(100), "mp3"), (b"shopping list: eggs", "other"),
                 (b"", "other")]
        for head, expected in cases:
            with self.subTest(head=head[:12], expected=expected):
                path = os.path.join(self.dir, "probe")
                with open(path, "wb") as stream:
                    stream.write(head)
                self.assertEqual(song_head.song_head(path)[0], expected)

    def test_skips_that_match_the_strip_in_each_version(self):
        def mp3(header=b"\xff\xfb\x90\x64", tag=b"Info", flags=0x0F, vendor=b"Lavc59.37",
                delay=576):
            fields = struct.pack(">I", flags) + bytes(4 * bool(flags & 1) + 4 * bool(flags & 2)
                                                      + 100 * bool(flags & 4) + 4 * bool(flags & 8))
            lame = vendor.ljust(21, b"\0") + bytes([delay >> 4, (delay & 15) << 4, 0])
            return header + bytes(32) + tag + fields + lame + bytes(64)

        def ogg(packet):
            return b"OggS" + bytes(22) + b"\x01" + bytes([len(packet)]) + packet

        vorbis = b"\x01vorbis" + bytes(21)
        opus = b"OpusHead\x01\x01"
        # The head, then the skip in Blender 3.4, 4.3 and 5.2 (None: Blender decodes it).
        cases = [
            (b"RIFF\x00\x00\x00\x00WAVEfmt ", (0, 0, 0)), (b"fLaC\x00\x00\x00\x22", (0, 0, 0)),
            (b"\xff\xfb\x90\x64" + bytes(100), (0, 0, 0)),
            (mp3(), (0, 1105, 1105)), (mp3(delay=0), (0, 529, 529)),
            (mp3(vendor=b"LAME3.100", flags=0x07), (0, 1105, 1105)),
            (b"ID3\x04\x00\x00\x00\x00\x01\x00" + bytes(128) + mp3(tag=b"Xing"), (0, 1105, 1105)),
            # More than one frame of delay, an MPEG-2 stream, another encoder, a VBRI header.
            (mp3(delay=1000), (None, None, None)),
            (mp3(header=b"\xff\xf3\x90\x64"), (None, None, None)),
            (mp3(vendor=b"GOGO"), (None, None, None)),
            (b"\xff\xfb\x90\x64" + bytes(32) + b"VBRI" + bytes(64), (None, None, None)),
            (ogg(vorbis + b"\x98\x01"), (0, 128, 128)), (ogg(vorbis + b"\xa9\x01"), (0, 256, 256)),
            (ogg(opus + struct.pack("<H", 312)), (-312, 0, 0)),
            (ogg(opus + struct.pack("<H", 960)), (-960, 0, 0)),
            (ogg(opus + struct.pack("<H", 1000)), (None, 0, 0)),
            # M4A (AAC), AC3: as the program reads them in 3.4; Blender decodes them from 4.
            (b"\0\0\0\x20ftypM4A ", (0, None, None)), (b"\x0b\x77" + bytes(30), (0, None, None)),
        ]
        for head, skips in cases:
            path = os.path.join(self.dir, "probe")
            with open(path, "wb") as stream:
                stream.write(head)
            for version, skip in zip(((3, 4, 1), (4, 3, 2), (5, 2, 2)), skips):
                with self.subTest(head=head[:16], version=version):
                    self.assertEqual(song_head.program_skip(path, version), skip)

    def test_formats_as_the_inputs_line_names_them(self):
        ogg = b"OggS" + bytes(22) + b"\x01\x1e"
        cases = [("song.WAV", b"RIFF\x00\x00\x00\x00WAVEfmt ", "wav"),
                 ("song.mp3", b"fLaC\x00\x00\x00\x22", "flac"),  # the bytes decide
                 ("song.oga", ogg + b"\x01vorbis\x00", "ogg"),
                 ("song.ogg", ogg + b"OpusHead", "opus"),
                 ("song.ogg", ogg + b"\x7fFLAC\x01\x00", None),  # no codec Inputs names
                 ("song.bin", b"\xff\xfb\x90\x64" + bytes(100), "mp3"),
                 ("song.AIF", b"FORM\x00\x00\x00\x00AIFF", "aif"),
                 ("song.m4a", b"\0\0\0\x20ftypM4A ", "m4a"), ("song", b"1234", None)]
        for name, head, expected in cases:
            with self.subTest(name=name, expected=expected):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as stream:
                    stream.write(head)
                self.assertEqual(song_head.song_format(path), expected)
                os.remove(path)

    def test_the_program_reads_a_song_only_where_it_says_it_can(self):
        wav = os.path.join(self.dir, "song.wav")
        mp3 = os.path.join(self.dir, "song.mp3")
        aif = os.path.join(self.dir, "song.aif")
        for path, head in ((wav, b"RIFF\0\0\0\0WAVEdata"), (mp3, b"ID3\x04"),
                           (aif, b"FORM\0\0\0\0AIFF")):
            with open(path, "wb") as stream:
                stream.write(head)
        every = capabilities.Capabilities((1, 1, 0), capabilities.OPTIONS_1_0_1,
                                          ("wav", "aiff", "flac", "mp3"))
        no_skip = capabilities.Capabilities((1, 1, 0), ("--levels", "--fps", "--input"),
                                            ("wav", "mp3"))
        wave_only = capabilities.Capabilities((1, 1, 0), capabilities.OPTIONS_1_0_1, ("wav",))
        cases = [
            (every, mp3, 0, ["--input=" + mp3]),
            (every, mp3, 1105, ["--input=" + mp3, "--skip=1105"]),
            (every, aif, -312, ["--input=" + aif, "--skip=-312"]),  # aif is aiff
            (every, mp3, None, None),  # the strip plays samples the program cannot match
            (no_skip, mp3, 0, ["--input=" + mp3]),
            (no_skip, mp3, 1105, None),
            (wave_only, mp3, 0, None),
            (wave_only, wav, 0, ["--input=" + wav]),
            (capabilities.CLASSIC, wav, 0, None),
        ]
        for known, path, skip, expected in cases:
            with self.subTest(known=known, song=os.path.basename(path), skip=skip):
                self.assertEqual(song.reading_options(known, path, skip), expected)


class Jobs(InFolder):
    """A song's way to a data file, with stand-ins for the program and for Blender."""

    def make_song(self, name, head):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as stream:
            stream.write(head)
        return path

    def decoder(self, body, name="blender"):
        program = write_program(self.dir, name, body)

        def start(source, target):
            self.decoded.append(source)
            return song.Decode([program, source, target], source, target, self.run_dir)
        return start

    def setUp(self):
        super().setUp()
        self.run_dir = os.path.join(self.dir, "run")
        os.mkdir(self.run_dir)
        self.decoded = []
        # A Blender that writes the song's bytes behind a WAVE header.
        self.good_blender = self.decoder("""
            data = open(sys.argv[1], "rb").read()
            open(sys.argv[2], "wb").write(b"RIFF\\0\\0\\0\\0WAVE" + data)
            """)

    def job(self, program_body, song_path, reading=None, decoder=None):
        program = write_program(self.dir, "korval", program_body)
        return song.SongJob(program, ["1", "2", "0", "0"], song_path, self.run_dir,
                            decoder or self.good_blender, reading)

    def console(self):
        with open(os.path.join(self.run_dir, "console.txt")) as stream:
            return stream.read().strip()

    def test_a_program_that_reads_the_song_is_given_it(self):
        mp3 = self.make_song("song.mp3", b"ID3\x04")
        job = self.job(data_file_writer(), mp3, reading=["--input=" + mp3, "--skip=1105"])
        job.wait(interval=0.01)
        self.assertEqual(self.decoded, [])
        self.assertEqual(self.console(), "--input=%s --skip=1105 1 2 0 0" % mp3)

    def test_what_the_program_does_not_read_blender_decodes_first(self):
        mp3 = self.make_song("song.mp3", b"ID3\x04")
        job = self.job(data_file_writer(), mp3)
        job.wait(interval=0.01)
        self.assertEqual(self.decoded, [mp3])
        self.assertEqual(self.console(), "1 2 0 0")
        with open(job.wave_path, "rb") as stream:
            self.assertEqual(stream.read(), b"RIFF\0\0\0\0WAVEID3\x04")
        failing_blender = self.decoder('print("Error: Blender finds no sound in it")\n'
                                       'sys.exit(1)\n', "failing-blender")
        with self.assertRaisesRegex(song.SongError, r"\ABlender cannot read the song "
                                    r"song.mp3: Blender finds no sound in it\Z"):
            self.job(data_file_writer(), mp3, decoder=failing_blender).wait(interval=0.01)

    def test_a_song_the_program_refuses_is_reported_with_its_line(self):
        # Whatever the line says, Blender is not asked to try instead.
        m4a = self.make_song("song.m4a", b"\0\0\0\x20ftypM4A ")
        body = textwrap.dedent("""
            print("Error: cannot read the input file %s (FFmpeg: Invalid data "
                  "found when processing input)." % sys.argv[1][8:])
            sys.exit(1)
            """)
        with self.assertRaisesRegex(
                song.SongError, r"\AThe KORVAL program .*korval failed on the song song.m4a "
                r"\(exit status 1\): Error: cannot read the input file .*song.m4a \(FFmpeg: "
                r"Invalid data found when processing input\).\Z"):
            self.job(body, m4a, reading=["--input=" + m4a]).wait(interval=0.01)
        self.assertEqual(self.decoded, [])

    def test_a_program_without_options_gets_a_copy_or_a_decoding(self):
        wav = self.make_song("song.wav", b"RIFF\0\0\0\0WAVEdata")
        flac = self.make_song("song.flac", b"fLaC")
        for path, decoded in ((wav, []), (flac, [flac])):
            with self.subTest(song=path):
                self.decoded = []
                self.job(data_file_writer(), path).wait(interval=0.01)
                self.assertEqual(self.decoded, decoded)
                self.assertEqual(self.console(), "1 2 0 0")

    def test_failures_name_the_song_and_the_program(self):
        flac = self.make_song("song.flac", b"fLaC")
        failing_blender = self.decoder('print("Error: Blender finds no sound in it")\n'
                                       'sys.exit(1)\n', "failing-blender")
        cases = [
            ('print("Error: the disk is full.")\nsys.exit(1)\n', self.good_blender,
             r"The KORVAL program .*korval failed on the song song.flac \(exit status 1\): "
             r"Error: the disk is full.\Z"),
            # A run with options prints its messages on standard error.
            ('print(" Bands  = 32 ")\nprint("Error: the disk is full.", file=sys.stderr)\n'
             'sys.exit(1)\n', self.good_blender,
             r"The KORVAL program .*korval failed on the song song.flac \(exit status 1\): "
             r"Error: the disk is full.\Z"),
            ('print("Error: the disk is full.")\nsys.exit(1)\n', failing_blender,
             r"Blender cannot read the song song.flac: Blender finds no sound in it\Z"),
            ("print('help page')\n", self.good_blender,
             r"The KORVAL program .*korval wrote no data file on the song song.flac\Z"),
        ]
        for body, decoder, message in cases:
            with self.subTest(message=message):
                job = self.job(body, flac, decoder=decoder)
                with self.assertRaisesRegex(song.SongError, message):
                    job.wait(interval=0.01)

    def test_progress_moves_and_cancel_stops(self):
        wav = self.make_song("song.wav", b"RIFF\0\0\0\0WAVEdata")
        job = self.job(data_file_writer(records=4, delay=0.15), wav)
        seen = []
        job.wait(lambda text, fraction: seen.append((text, fraction)), interval=0.02)
        fractions = [fraction for _, fraction in seen]
        self.assertEqual(fractions, sorted(fractions))
        self.assertGreater(len(set(fractions)), 2, "progress moves: %s" % sorted(set(fractions)))
        self.assertEqual(seen[0][0], "analysing song.wav")
        slow = self.job("time.sleep(30)\n", wav)
        slow.cancel()
        self.assertIsNotNone(slow.child.poll())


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
        self.assertEqual(message, "The KORVAL program %s failed (exit status 1): "
                                  "Error: cannot write FFTDATA.rtf." % program)

    def test_a_run_without_data_file_fails(self):
        program = write_program(self.dir, "korval", "print('help page')\n")
        run = song.Run(program, [], self.dir)
        self.assertEqual(run.failure(run.wait()), "The KORVAL program %s wrote no data file"
                         % program)

    def test_a_missing_program(self):
        with self.assertRaisesRegex(song.SongError, "Cannot run the KORVAL program"):
            song.Run(os.path.join(self.dir, "nothing"), [], self.dir)
        self.assertIsNone(song.find_program(os.path.join(self.dir, "nothing")))

    def test_cancel_stops_the_program(self):
        program = write_program(self.dir, "korval", "time.sleep(30)\n")
        run = song.Run(program, [], self.dir)
        run.cancel()
        self.assertIsNotNone(run.poll())


if __name__ == "__main__":
    unittest.main()
