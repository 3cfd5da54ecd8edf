// Decibel levels of squared magnitudes, as the bands see them: float(10 * log10(s)).
//
// The bands add the spectrum's values as floats, so a decibel bin needs only its value
// narrowed to float. The levels come from a fast approximation y of 10 * log10(s), with a
// relative error far below 2^-44, kept only when every number within 2^-36 * |y| of it
// narrows to the same float: the C library's value, within a few ulps of the true one,
// narrows to it too. Other values (about one in three thousand, near a midpoint between two
// floats), 0, subnormal and non-finite s take the C library's log10.
#pragma once

// 10 * log10(s) for normal finite s > 0.
double decibel_approximation(double s);

// y[j] = decibel_approximation(s[j]), in vector lanes where the processor has them; the
// same bits either way.
void decibel_approximations(const double* s, double* y, int count);

// float(10 * log10(s)), equal to narrowing the C library's value; 0 for s = 0.
float decibel_level(double s);

// level[j] = decibel_level(s[j]).
void decibel_levels(const double* s, float* level, int count);
