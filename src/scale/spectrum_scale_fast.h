// The scale step in tighter loops: the same values as scale_spectrum, bit for bit (decibels:
// once narrowed to float, as the bands read them).
//
// Each mode has its own loop, and the steps take cheaper forms that give the same results:
// - the squared magnitude rounded to double (modes 1 and 2) is formed in SSE2 lanes: the
//   squares of the float parts are exact doubles, their exact sum is hi + lo, and the x87
//   rounding to 64 bits before the rounding to double is reproduced where it matters (a sum
//   that rounds to a midpoint between two doubles); see squared_magnitudes2.
// - mode 0 keeps the extended sum s; its truncation (0 <= s < 2^31) is made from the
//   truncation of s rounded to double, less one when that exceeds s, with no change of the
//   x87 rounding mode; s of 2^31 or more and NaN give 0, as the plain form's -2^31 does.
// - mode 1: the magnitude divided by 1024 is exact in double as in extended precision (a
//   power of two; below the normal range both truncate to 0), so the truncation is done on
//   the double.
// - mode 2: the bands add the spectrum's values as floats, so a decibel bin holds its value
//   narrowed to float (decibel_level: a fast logarithm, the C library's where the fast one
//   could narrow differently). Narrowed to float, it equals the plain form's value.
#pragma once

#include "spectrum_scale.h"

// spectrum[k] = scale_bin(real[k], imag[k], mode) for k = 1 to 512; in mode 2 once both are
// narrowed to float.
void scale_spectrum_fast(const double* real, const double* imag, Scale mode, double* spectrum);
