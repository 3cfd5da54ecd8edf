// The scale step's fast loops against the plain scale_bin, bit for bit (decibels narrowed to
// float), on many bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "spectrum_scale.h"
#include "float_bits.h"
#include "spectrum_scale_fast.h"
#include "squared_magnitudes.h"

namespace {

// Collects bins and compares both forms 512 bins at a time, in every mode.
class Comparer {
public:
    void add(double re, double im) {
        pending_.emplace_back(re, im);
        if (pending_.size() == 512) flush();
    }

    void flush() {
        if (pending_.empty()) return;
        std::vector<double> real(1024, 0.0), imag(1024, 0.0);
        for (std::size_t j = 0; j < pending_.size(); ++j) {
            real[1 + j] = pending_[j].first;
            imag[1 + j] = pending_[j].second;
        }
        for (int mode = 0; mode <= 3; ++mode) {
            std::vector<double> want(1024, 3.0), got(1024, 3.0);
            scale_spectrum(real.data(), imag.data(), static_cast<Scale>(mode), want.data());
            scale_spectrum_fast(real.data(), imag.data(), static_cast<Scale>(mode), got.data());
            for (std::size_t k = 0; k < 1024; ++k) {
                if (bits(want[k]) == bits(got[k])) continue;
                // Decibels reach the bands as floats, and the fast loop keeps only those.
                if (mode == 2 &&
                    bits(static_cast<float>(want[k])) == bits(static_cast<float>(got[k])))
                    continue;
                // Decibels of a bin whose parts are both NaN: the x87 unit keeps the NaN with
                // the larger payload, SSE2 the first; the file shows any NaN alike.
                if (mode == 2 && std::isnan(want[k]) && std::isnan(got[k])) continue;
                ++mismatches_;
                if (mismatches_ <= 10) {
                    ADD_FAILURE() << "mode " << mode << " bin " << k << " re " << real[k] << " im "
                                  << imag[k] << ": plain " << want[k] << ", fast " << got[k];
                }
            }
        }
        compared_ += pending_.size();
        pending_.clear();
    }

    std::uint64_t compared() const { return compared_; }
    std::uint64_t mismatches() const { return mismatches_; }

private:
    std::vector<std::pair<double, double>> pending_;
    std::uint64_t compared_ = 0;
    std::uint64_t mismatches_ = 0;
};

TEST(ScaleSpectrumFast, EqualsThePlainFormOnSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,
                             -0.0,
                             1e-50,
                             -1e-50,
                             1e-40,
                             0.1,
                             0.5,
                             1.0,
                             3.0,
                             4.0,
                             16.0,
                             46340.0,
                             46340.5,
                             46341.0,
                             5120.0,
                             300 * 1024.0,
                             2147483648.0 * 1024.0,
                             2147483647.0 * 1024.0,
                             3.4e38,
                             3.5e38,
                             1e300,
                             -1e300,
                             inf,
                             -inf,
                             nan,
                             -nan,
                             std::numeric_limits<double>::denorm_min()};
    Comparer c;
    for (double re : values) {
        for (double im : values) c.add(re, im);
    }
    c.flush();
    EXPECT_EQ(c.mismatches(), 0u);
}

TEST(ScaleSpectrumFast, EqualsThePlainFormOnRandomBins) {
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> audio(-40000.0, 40000.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-160, 140);
    Comparer c;
    for (int i = 0; i < 400000; ++i) {
        // Audio-sized bins, bins of any size, and any bit pattern of a float.
        c.add(audio(gen) * 1024.0, audio(gen) * 1024.0);
        c.add(audio(gen), audio(gen) * 1e-3);
        c.add(std::ldexp(unit(gen), exponent(gen)), std::ldexp(unit(gen), exponent(gen)));
        c.add(float_from_bits(static_cast<std::uint32_t>(gen())),
              float_from_bits(static_cast<std::uint32_t>(gen())));
    }
    c.flush();
    EXPECT_EQ(c.compared(), 1600000u);
    EXPECT_EQ(c.mismatches(), 0u);
}

// Squared magnitudes a hair below or above a whole number, where the extended sum has more
// bits than a double: the truncation must still come out of the extended value.
TEST(ScaleSpectrumFast, EqualsThePlainFormJustBelowWholeNumbers) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> big(1.0, 46341.0);
    std::uniform_int_distribution<int> nudge(-3, 3);
    Comparer c;
    for (int i = 0; i < 400000; ++i) {
        const float re = static_cast<float>(big(gen));
        const double a = static_cast<double>(re) * re;  // exact
        const double gap = std::ceil(a) - a;            // exact
        float im = static_cast<float>(std::sqrt(gap));
        for (int k = nudge(gen); k != 0; k += k > 0 ? -1 : 1) {
            im = std::nextafter(im, k > 0 ? 1.0f : 0.0f);
        }
        c.add(re, im);
        c.add(im, -re);
    }
    c.flush();
    EXPECT_EQ(c.mismatches(), 0u);
}

// Squared magnitudes whose 64-bit rounding lands on, or next to, a midpoint between two
// doubles, the one place where rounding twice differs from rounding once.
TEST(ScaleSpectrumFast, EqualsThePlainFormNextToMidpointsOfDoubles) {
    std::mt19937_64 gen(9);
    std::uniform_int_distribution<int> exponent(-60, 60);
    std::uniform_int_distribution<int> gap(8, 40);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    Comparer c;
    int found = 0;
    for (long tries = 0; found < 20000 && tries < 100000000; ++tries) {
        const float re = static_cast<float>(std::ldexp(unit(gen), exponent(gen)));
        const float im = static_cast<float>(std::ldexp(unit(gen), std::ilogb(re) - gap(gen)));
        const double a = static_cast<double>(re) * re, b = static_cast<double>(im) * im;
        const double hi = a + b;
        const double lo = b - (hi - a);
        const double ulp = std::ldexp(1.0, std::ilogb(hi) - 52);
        if (std::fabs(lo) < ulp * (0.5 - 0x1p-10)) continue;  // also a few just outside
        ++found;
        c.add(re, im);
        c.add(-im, re);
    }
    c.flush();
    EXPECT_EQ(found, 20000);
    EXPECT_EQ(c.mismatches(), 0u);
}

// Every float from 2^14 to 2^16 alone in a bin: across the 2^31 limit of the squared scale.
TEST(ScaleSpectrumFast, EqualsThePlainFormOnEveryFloatOfARange) {
    Comparer c;
    std::uint32_t from, to;
    const float lo = 16384.0f, hi = 65536.0f;
    std::memcpy(&from, &lo, sizeof from);
    std::memcpy(&to, &hi, sizeof to);
    for (std::uint32_t b = from; b < to; ++b) c.add(float_from_bits(b), 0.0);
    c.flush();
    EXPECT_EQ(c.compared(), std::uint64_t(to - from));
    EXPECT_EQ(c.mismatches(), 0u);
}

}  // namespace

namespace {

// The squared magnitude as the plain form makes it: the squares of the float parts in extended
// precision, their sum rounded to 64 bits, then to double.
double extended_squared_magnitude(float re, float im) {
    const long double r = re, i = im;
    return static_cast<double>(r * r + i * i);
}

// Parts whose squares' exact sum lies at, or a hair beside, a midpoint between two doubles:
// re^2 is a double with its low bits clear (an even one), and im^2 adds half its ulp, or one
// and a half, within far less than the 64-bit rounding's ulp. A hair below or above the
// midpoint, the 64-bit rounding lands on it and its tie goes to the even double, where one
// rounding to double would go to the odd one; exactly on it, both go to the even one.
std::vector<std::pair<float, float>> midpoint_parts() {
    std::vector<std::pair<float, float>> parts;
    for (int e = -40; e <= 40; e += 5) {
        // re from 2^e to 2^(e + 1); from sqrt 2 on, ulp / 2 is a square and im^2 can equal it.
        for (int n = 0; n < 600; ++n) {
            const float re = static_cast<float>(std::ldexp(1.0 + n / 600.0, e));
            const double a = static_cast<double>(re) * re;  // exact: 48 bits at most
            const double ulp = std::ldexp(1.0, std::ilogb(a) - 52);
            for (double halves : {1.0, 3.0}) {
                const double target = halves * ulp / 2;
                float im = static_cast<float>(std::sqrt(target));
                // The largest float whose square is below the target and the next one.
                while (static_cast<double>(im) * im >= target) im = std::nextafter(im, 0.0f);
                while (static_cast<double>(im) * im < target) {
                    parts.emplace_back(re, im);
                    im = std::nextafter(im, std::numeric_limits<float>::infinity());
                }
                parts.emplace_back(re, im);  // at or just above the target
            }
        }
    }
    return parts;
}

TEST(SquaredMagnitudes, EqualTheExtendedFormAtMidpointsOfDoubles) {
    std::vector<std::pair<float, float>> parts = midpoint_parts();
    const std::size_t constructed = parts.size();
    // The same magnitudes with the parts swapped and negated.
    for (std::size_t k = 0; k < constructed; ++k) {
        parts.emplace_back(-parts[k].second, parts[k].first);
    }
    std::uint64_t ties = 0, mismatches = 0;
    for (std::size_t from = 0; from < parts.size(); from += 512) {
        std::vector<double> real(513, 0.0), imag(513, 0.0), got(512, -1.0);
        const std::size_t count = std::min<std::size_t>(512, parts.size() - from);
        for (std::size_t j = 0; j < count; ++j) {
            real[1 + j] = parts[from + j].first;
            imag[1 + j] = parts[from + j].second;
        }
        detail::squared_magnitudes(real.data(), imag.data(), got.data());
        for (std::size_t j = 0; j < count; ++j) {
            const float re = parts[from + j].first, im = parts[from + j].second;
            const double want = extended_squared_magnitude(re, im);
            const double a = static_cast<double>(re) * re, b = static_cast<double>(im) * im;
            if (bits(want) != bits(a + b)) ++ties;  // rounding once would be wrong here
            if (bits(want) == bits(got[j])) continue;
            if (++mismatches <= 10) {
                ADD_FAILURE() << std::hexfloat << "re " << re << " im " << im << ": extended "
                              << want << ", fast " << got[j];
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // The inputs do reach the midpoints: a good share rounds differently when rounded once.
    EXPECT_GT(ties, parts.size() / 10);
}

}  // namespace

namespace {

// The float truncation against the extended one: around every power of two up to 2^32 and
// its negative, and over many random bit patterns (NaN and infinities included).
TEST(TruncateFloatToInt32, EqualsTheExtendedTruncation) {
    std::uint64_t compared = 0;
    auto check = [&compared](float f) {
        ++compared;
        const std::int32_t want = truncate_to_int32(static_cast<long double>(f));
        const std::int32_t got = truncate_float_to_int32(f);
        if (want != got) {
            ADD_FAILURE() << f << ": extended " << want << ", float " << got;
            return false;
        }
        return true;
    };
    for (int e = -2; e <= 32; ++e) {
        for (float sign : {1.0f, -1.0f}) {
            const float centre = sign * std::ldexp(1.0f, e);
            float up = centre, down = centre;
            for (int i = 0; i < 20000; ++i) {
                if (!check(up) || !check(down)) return;
                up = std::nextafter(up, std::numeric_limits<float>::infinity());
                down = std::nextafter(down, -std::numeric_limits<float>::infinity());
            }
        }
    }
    std::mt19937_64 gen(11);
    for (int i = 0; i < 4000000; ++i) {
        if (!check(float_from_bits(static_cast<std::uint32_t>(gen())))) return;
    }
    for (float f :
         {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
        check(f);
    }
    EXPECT_GT(compared, 5000000u);
}

}  // namespace
