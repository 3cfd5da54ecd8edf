/*
 * Turns squared magnitudes into decibel levels by splitting each double into exponent and mantissa
 * and summing a short logarithm series. The level functions test that estimate with a margin on
 * both sides and keep it only if both ends narrow to one float; otherwise library_level recomputes
 * the value. With SSE2 the array forms take two values per step and leave an odd last one to the
 * scalar functions; without it they loop over the scalar functions alone.
 */
#include "decibel_level.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#include <emmintrin.h>
#endif

namespace {

// ln(m) = 2f * sum (f^2)^k / (2k + 1), f = (m - 1) / (m + 1). With m in [sqrt(1/2), sqrt(2)),
// f^2 <= 0.0295, and the first term left out (k = 10) is below 2^-55 of the sum.
constexpr double kC0 = 1.0, kC1 = 1.0 / 3.0, kC2 = 1.0 / 5.0, kC3 = 1.0 / 7.0, kC4 = 1.0 / 9.0,
                 kC5 = 1.0 / 11.0, kC6 = 1.0 / 13.0, kC7 = 1.0 / 15.0, kC8 = 1.0 / 17.0,
                 kC9 = 1.0 / 19.0;
constexpr double kTenLog10Of2 = 3.0102999566398120;  // 10 * log10(2)
constexpr double kTenOverLn10 = 4.3429448190325183;  // 10 / ln(10)
constexpr double kSqrt2 = 1.4142135623730951;
// Half-width of the test interval relative to y. It must exceed the combined error of the series
// and the C library, or a wrong float could be kept; a wider one only sends more values to the
// library.
constexpr double kMargin = 0x1p-36;
constexpr std::uint64_t kMantissaBits = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;
// 2^52 as a double: its low mantissa bits hold a small integer added to 2^52.
constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ull;
// One subtraction removes both the 2^52 carrier and the exponent bias: for s = 8 the exponent
// field is 1026, and 2^52 + 1026 becomes 3.
constexpr double kTwoTo52PlusBias = 4503599627370496.0 + 1023.0;

// Subnormals lack the implicit leading one that the mantissa split relies on. NaN fails both
// comparisons, so it is refused too.
bool approximable(double s) { return s >= DBL_MIN && s <= DBL_MAX; }

float library_level(double s) {
    // log10 would give minus infinity here; -0.0 compares equal and also yields 0.
    if (s == 0.0) return 0.0f;
    // Stored, so a C library that returns log10 in an x87 register with extra bits (32-bit
    // Windows) still yields a double. 10 times a double is exact in extended precision (at
    // most 56 significant bits), so the double product is the plain form's single rounding
    // of the extended one.
    const volatile double level = std::log10(s);
    return static_cast<float>(10.0 * level);
}

}  // namespace

// The vector form below repeats these steps operation for operation.
double decibel_approximation(double s) {
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    // The sign bit would be shifted in beside the exponent, so s must not be negative.
    std::uint64_t exponent_bits = (bits >> 52) | kTwoTo52Bits;
    bits = (bits & kMantissaBits) | kOneBits;
    double m, e;
    std::memcpy(&m, &bits, sizeof m);
    std::memcpy(&e, &exponent_bits, sizeof e);
    e = e - kTwoTo52PlusBias;
    // Moves m from [1, 2) to around 1, which keeps f small. It also gives s just below 1 an
    // exponent of 0, so no large terms cancel there. For s = 12, m = 1.5 and e = 3 become 0.75 and
    // 4, f is -1/7, and the result is 12.041 - 1.249 = 10.792.
    if (m >= kSqrt2) {
        m = m * 0.5;
        e = e + 1.0;
    }
    // m - 1 is exact for m in [1/2, 2].
    const double f = (m - 1.0) / (m + 1.0);
    const double z = f * f;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    // Terms are summed in pairs, with z4 and z8 shifting the later groups into place. The grouping
    // decides the rounding, so a change here must be made in the vector form as well.
    const double low = (kC0 + kC1 * z) + (kC2 + kC3 * z) * z2;
    const double high = (kC4 + kC5 * z) + (kC6 + kC7 * z) * z2;
    const double p = (low + high * z4) + (kC8 + kC9 * z) * z8;
    const double ln_m = (f + f) * p;
    return e * kTenLog10Of2 + ln_m * kTenOverLn10;
}

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)

namespace {

inline __m128d decibel_approximation2(__m128d s) {
    const __m128i bits = _mm_castpd_si128(s);
    const __m128i exponent_bits = _mm_or_si128(
        _mm_srli_epi64(bits, 52), _mm_set1_epi64x(static_cast<long long>(kTwoTo52Bits)));
    __m128d m = _mm_castsi128_pd(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(static_cast<long long>(kMantissaBits))),
                     _mm_set1_epi64x(static_cast<long long>(kOneBits))));
    __m128d e = _mm_sub_pd(_mm_castsi128_pd(exponent_bits), _mm_set1_pd(kTwoTo52PlusBias));
    // The comparison gives an all-ones or all-zero mask per lane, which replaces the scalar
    // branch: it picks the halved or the original m and adds 1 or 0 to e.
    const __m128d upper = _mm_cmpge_pd(m, _mm_set1_pd(kSqrt2));
    m = _mm_or_pd(_mm_and_pd(upper, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(upper, m));
    e = _mm_add_pd(e, _mm_and_pd(upper, _mm_set1_pd(1.0)));

    const __m128d one = _mm_set1_pd(1.0);
    const __m128d f = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
    const __m128d z = _mm_mul_pd(f, f);
    const __m128d z2 = _mm_mul_pd(z, z);
    const __m128d z4 = _mm_mul_pd(z2, z2);
    const __m128d z8 = _mm_mul_pd(z4, z4);
    auto pair = [z](double a, double b) {
        return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(_mm_set1_pd(b), z));
    };
    const __m128d low = _mm_add_pd(pair(kC0, kC1), _mm_mul_pd(pair(kC2, kC3), z2));
    const __m128d high = _mm_add_pd(pair(kC4, kC5), _mm_mul_pd(pair(kC6, kC7), z2));
    const __m128d p =
        _mm_add_pd(_mm_add_pd(low, _mm_mul_pd(high, z4)), _mm_mul_pd(pair(kC8, kC9), z8));
    const __m128d ln_m = _mm_mul_pd(_mm_add_pd(f, f), p);
    return _mm_add_pd(_mm_mul_pd(e, _mm_set1_pd(kTenLog10Of2)),
                      _mm_mul_pd(ln_m, _mm_set1_pd(kTenOverLn10)));
}

}  // namespace

void decibel_approximations(const double* s, double* y, int count) {
    int j = 0;
    for (; j + 2 <= count; j += 2)
        _mm_storeu_pd(y + j, decibel_approximation2(_mm_loadu_pd(s + j)));
    for (; j < count; ++j) y[j] = decibel_approximation(s[j]);
}

void decibel_levels(const double* s, float* level, int count) {
    const __m128d sign_mask = _mm_set1_pd(-0.0);
    const __m128d margin = _mm_set1_pd(kMargin);
    const __m128d smallest = _mm_set1_pd(DBL_MIN), largest = _mm_set1_pd(DBL_MAX);
    int j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128d sj = _mm_loadu_pd(s + j);
        const __m128d y = decibel_approximation2(sj);
        // Clearing the sign bit gives |y|, so low stays the lower end for negative levels too.
        const __m128d around = _mm_mul_pd(_mm_andnot_pd(sign_mask, y), margin);
        const __m128 low = _mm_cvtpd_ps(_mm_sub_pd(y, around));
        const __m128 high = _mm_cvtpd_ps(_mm_add_pd(y, around));
        const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(sj, smallest), _mm_cmple_pd(sj, largest));
        // The conversion to float fills two lanes and zeroes the other two, which always compare
        // equal; the mask drops them.
        const int same = _mm_movemask_ps(_mm_cmpeq_ps(low, high)) & 3;
        // Each lane falls back on its own: same = 3 with only the second value in range gives 2,
        // so the first goes to the library.
        const int usable = same & _mm_movemask_pd(in_range);
        float lows[4];
        _mm_storeu_ps(lows, low);
        level[j] = (usable & 1) ? lows[0] : library_level(s[j]);
        level[j + 1] = (usable & 2) ? lows[1] : library_level(s[j + 1]);
    }
    for (; j < count; ++j) level[j] = decibel_level(s[j]);
}

#else

void decibel_approximations(const double* s, double* y, int count) {
    for (int j = 0; j < count; ++j) y[j] = decibel_approximation(s[j]);
}

void decibel_levels(const double* s, float* level, int count) {
    for (int j = 0; j < count; ++j) level[j] = decibel_level(s[j]);
}

#endif

float decibel_level(double s) {
    if (!approximable(s)) return library_level(s);
    const double y = decibel_approximation(s);
    const double margin = std::fabs(y) * kMargin;
    // Near y = 10 the margin is about 1.5e-10 while floats lie about 9.5e-7 apart, so the ends
    // rarely differ. For s = 1 both y and the margin are 0, and 0 is kept.
    const float low = static_cast<float>(y - margin);
    return low == static_cast<float>(y + margin) ? low : library_level(s);
}
