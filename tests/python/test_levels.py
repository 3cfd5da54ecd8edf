"""Level processing: band choice, attack/release smoothing, normalisation."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "blender", "korval_fftdata"))

import datafile  # noqa: E402
import levels  # noqa: E402


class BandSelection(unittest.TestCase):
    def test_accepted_forms(self):
        cases = [
            ("", 4, [1, 2, 3, 4]),
            ("all", 4, [1, 2, 3, 4]),
            (" ALL ", 2, [1, 2]),
            ("3", 8, [3]),
            ("1-3, 7", 8, [1, 2, 3, 7]),
            ("7,1-3", 8, [1, 2, 3, 7]),
            ("2-4,3-5", 8, [2, 3, 4, 5]),
            ("64", 64, [64]),
            ("5 - 6", 8, [5, 6]),
        ]
        for text, count, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(levels.parse_band_selection(text, count), expected)

    def test_refused_forms(self):
        cases = [("0", 8), ("9", 8), ("1-9", 8), ("4-2", 8), ("a", 8), ("1,,2", 8),
                 ("-3", 8), ("1-", 8), ("1.5", 8)]
        for text, count in cases:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    levels.parse_band_selection(text, count)

    def test_message_names_the_band_range(self):
        with self.assertRaisesRegex(ValueError, "bands 1 to 8"):
            levels.parse_band_selection("12", 8)


class Smoothing(unittest.TestCase):
    def test_zero_times_follow_at_once(self):
        series = [0, 10, 3, -5, 255, 0]
        self.assertEqual(levels.smooth(series, 0, 0), series)

    def test_attack_and_release_move_part_of_the_way(self):
        # attack 1: half way up per frame; release 3: a quarter of the way down.
        got = levels.smooth([0, 8, 8, 0, 0], 1, 3)
        self.assertEqual(got, [0, 4, 6, 4.5, 3.375])

    def test_attack_only_leaves_falls_instant(self):
        self.assertEqual(levels.smooth([0, 4, 0], 3, 0), [0, 1, 0])

    def test_release_only_leaves_rises_instant(self):
        self.assertEqual(levels.smooth([10, 0, 10], 0, 1), [10, 5, 10])

    def test_first_frame_starts_at_its_value(self):
        self.assertEqual(levels.smooth([-20.0, -20.0], 5, 5), [-20.0, -20.0])
        self.assertEqual(levels.smooth([], 2, 2), [])

    def test_negative_times_are_refused(self):
        with self.assertRaises(ValueError):
            levels.smooth([1, 2], -1, 0)


class Normalisation(unittest.TestCase):
    BANDS = [[0, 5, 10], [-10, 0, 30]]

    def test_modes(self):
        cases = [
            (levels.NORMALISE_OFF, [[0, 5, 10], [-10, 0, 30]]),
            (levels.NORMALISE_PER_BAND, [[0, 0.5, 1], [0, 0.25, 1]]),
            (levels.NORMALISE_ALL, [[0.25, 0.375, 0.5], [0, 0.25, 1]]),
        ]
        for mode, expected in cases:
            with self.subTest(mode=mode):
                self.assertEqual(levels.normalise(self.BANDS, mode), expected)

    def test_constant_bands_become_zero(self):
        self.assertEqual(levels.normalise([[7, 7], [3, 9]], levels.NORMALISE_PER_BAND),
                         [[0, 0], [0, 1]])
        self.assertEqual(levels.normalise([[4, 4], [4, 4]], levels.NORMALISE_ALL),
                         [[0, 0], [0, 0]])

    def test_off_does_not_share_the_input_lists(self):
        bands = [[1, 2]]
        out = levels.normalise(bands, levels.NORMALISE_OFF)
        out[0][0] = 99
        self.assertEqual(bands, [[1, 2]])

    def test_unknown_mode_is_refused(self):
        with self.assertRaises(ValueError):
            levels.normalise(self.BANDS, "SOMETIMES")


class OctaveGroups(unittest.TestCase):
    def test_groups_of_each_band_count(self):
        cases = [
            (1, [(1, 1)]),
            (2, [(1, 1), (2, 2)]),
            (3, [(1, 1), (2, 3)]),
            (8, [(1, 1), (2, 3), (4, 8)]),
            (16, [(1, 1), (2, 3), (4, 7), (8, 16)]),
            (32, [(1, 1), (2, 3), (4, 7), (8, 15), (16, 32)]),
            (64, [(1, 1), (2, 3), (4, 7), (8, 15), (16, 31), (32, 64)]),
        ]
        for count, expected in cases:
            with self.subTest(bands=count):
                groups = levels.octave_groups(count)
                self.assertEqual([(g[0], g[-1]) for g in groups], expected)
                # Every band in exactly one group, in order.
                self.assertEqual([b for g in groups for b in g], list(range(1, count + 1)))

    def test_grouped_values_are_the_means(self):
        data = datafile.parse("\n 2 \n1 \t8 2 4 1 1 1 1 9 \n2 \t0 -6 0 10 20 30 40 0 \n")
        grouped, groups = levels.group_octaves(data)
        self.assertEqual(groups, [[1], [2, 3], [4, 5, 6, 7, 8]])
        self.assertEqual(grouped.rows, [[8, 3, 13 / 5], [0, -3, 20]])
        self.assertEqual((grouped.frame_count, grouped.labels), (2, [1, 2]))


class Process(unittest.TestCase):
    DATA = datafile.parse("\n 4 \n1 \t0 100 9 \n2 \t50 0 9 \n3 \t100 0 9 \n4 \t0 50 9 \n")

    def test_defaults_keep_peaks_and_stretch_each_band(self):
        out = levels.process(self.DATA, [1, 2, 3])
        self.assertEqual(out, [[0, 0.5, 1, 0], [1, 0, 0, 0.5], [0, 0, 0, 0]])

    def test_order_of_bands_scale_and_smoothing_before_normalising(self):
        out = levels.process(self.DATA, [2, 1], levels.NORMALISE_OFF, 0, 1, 2.0)
        self.assertEqual(out, [[200, 100, 50, 100], [0, 100, 200, 100]])
        # Normalising after smoothing still reaches 0 and 1.
        out = levels.process(self.DATA, [1], levels.NORMALISE_PER_BAND, 1, 1)
        self.assertEqual(min(out[0]), 0)
        self.assertEqual(max(out[0]), 1)

    def test_scene_frames_and_timings(self):
        self.assertEqual(levels.scene_frame(1, 0), 1)
        self.assertEqual(levels.scene_frame(1, 100), 101)
        self.assertEqual(levels.TIMINGS["PAL"], (25, 1.0))
        self.assertAlmostEqual(levels.TIMINGS["NTSC"][0] / levels.TIMINGS["NTSC"][1], 29.97, 2)


if __name__ == "__main__":
    unittest.main()
