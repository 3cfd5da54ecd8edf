// The table-driven transform against fft_double, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "FOURIER.h"
#include "fft_plan.h"
#include "float_bits.h"

namespace {

// Same bits, or both NaN: a NaN's payload depends on which operand the compiler puts first,
// and every NaN is written and scaled alike.
::testing::AssertionResult same_values(const std::vector<double>& want,
                                       const std::vector<double>& got) {
    // The loop runs over want alone, so got must be at least as long; the callers size both from
    // the plan.
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]) && std::isnan(got[i])) continue;
        // Comparing bits also tells 0.0 from -0.0, which == would call equal.
        if (bits(want[i]) != bits(got[i])) {
            return ::testing::AssertionFailure()
                   << "entry " << i << ": plain " << want[i] << " (0x" << std::hex << bits(want[i])
                   << "), table-driven " << got[i] << " (0x" << bits(got[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

const char* kernel_name(FftKernel kernel) {
    switch (kernel) {
        case FftKernel::Scalar: return "scalar";
        case FftKernel::Sse2: return "SSE2";
        case FftKernel::Avx: return "AVX";
    }
    return "?";
}

// Every kernel this machine can run, and the default choice.
::testing::AssertionResult matches_plain(const FftPlan& plan, const std::vector<double>& in) {
    // The block must hold at least plan.size() values. fft_double gives the reference once, with a
    // null imaginary input because the plan takes real data, and the kernels are then compared
    // with that one result.
    const std::uint32_t n = plan.size();
    std::vector<double> want_re(n), want_im(n);
    fft_double(n, false, in.data(), nullptr, want_re.data(), want_im.data());
    for (FftKernel kernel : {FftKernel::Scalar, FftKernel::Sse2, FftKernel::Avx}) {
        // A kernel this build or processor lacks is skipped, so a pass covers just the kernels
        // that ran.
        if (!FftPlan::available(kernel)) continue;
        // The 7.0 fill exposes entries a kernel leaves unwritten; a zero fill could pass for a
        // real result.
        std::vector<double> got_re(n, 7.0), got_im(n, 7.0);
        plan.forward_real(in.data(), got_re.data(), got_im.data(), kernel);
        ::testing::AssertionResult re = same_values(want_re, got_re);
        // The failure text from same_values is extended with the part and the kernel, since the
        // entry number alone would not tell which run differed.
        if (!re) return re << " (real part, " << kernel_name(kernel) << ")";
        ::testing::AssertionResult im = same_values(want_im, got_im);
        if (!im) return im << " (imaginary part, " << kernel_name(kernel) << ")";
    }
    // Without a kernel argument the plan makes its own choice, a separate path from the named
    // kernels above.
    std::vector<double> got_re(n, 7.0), got_im(n, 7.0);
    plan.forward_real(in.data(), got_re.data(), got_im.data());
    if (!same_values(want_re, got_re) || !same_values(want_im, got_im)) {
        return ::testing::AssertionFailure() << "default kernel differs";
    }
    return ::testing::AssertionSuccess();
}

// Blocks of many kinds: audio-like, wide random magnitudes, special values sprinkled in.
std::vector<double> random_block(std::uint32_t n, std::mt19937_64& gen, int kind) {
    std::vector<double> v(n);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Scaling a value below 1 by 2^-1074 to 2^1023 covers the whole range of a double, from
    // results that round to zero up to nearly the largest finite value.
    std::uniform_int_distribution<int> exponent(-1074, 1023);
    // The upper bound n - 1 would wrap for n = 0, so the block needs at least one entry.
    std::uniform_int_distribution<std::uint32_t> slot(0, n - 1);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    const double specials[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min() / 3.0,
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (double& x : v) {
        switch (kind) {
            case 0: x = sample(gen); break;
            case 1: x = unit(gen) * 32768.0; break;
            // Neighbouring values can differ by hundreds of powers of two, so the rounding depends
            // heavily on the order of additions; a kernel that sums in another order gives other
            // bits.
            case 2: x = std::ldexp(unit(gen), exponent(gen)); break;
            case 3: x = std::ldexp(unit(gen), -1040); break;  // subnormal results
            default: x = unit(gen) * 1e308; break;            // overflow to infinity
        }
    }
    // Kinds 0 and 1 stay ordinary audio-like data. Kind 2 gets three special values and kinds 3
    // and 4 one; slots are drawn independently, so two of the three may land on the same entry and
    // the later one stays.
    if (kind >= 2) {
        const int count = kind == 2 ? 3 : 1;
        for (int i = 0; i < count; ++i)
            v[slot(gen)] = specials[gen() % (sizeof specials / sizeof *specials)];
    }
    return v;
}

TEST(FftPlan, TablesFollowTheRecurrenceOfEveryStage) {
    // A plan of 1024 has stages with half-lengths h = 1, 2, 4 up to 512, and the table for h holds
    // h angles covering half a turn. With h = 4 and m = 1 the angle is 2 * pi / 8, or 45 degrees.
    const FftPlan plan(1024);
    // cos and sin of m * 2 * pi / (2h), to within the recurrence's drift (about 1e-12 at h = 512).
    for (std::uint32_t h = 1; h < 1024; h <<= 1) {
        for (std::uint32_t m = 0; m < h; ++m) {
            const double phase = 6.283185307179586 * m / (2.0 * h);
            EXPECT_NEAR(plan.tables().cosines(h)[m], std::cos(phase), 1e-11) << h << " " << m;
            EXPECT_NEAR(plan.tables().sines(h)[m], std::sin(phase), 1e-11) << h << " " << m;
        }
    }
}

TEST(FftPlan, EqualsThePlainTransformBitForBit) {
    // A fixed seed makes a failing block come back on the next run.
    std::mt19937_64 gen(20240611);
    for (std::uint32_t n : {2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u}) {
        const FftPlan plan(n);
        // The kinds take turns, so size 1024 sees 80 blocks of each kind and the other sizes 8.
        const int rounds = n == 1024 ? 400 : 40;
        for (int r = 0; r < rounds; ++r) {
            const int kind = r % 5;
            ASSERT_TRUE(matches_plain(plan, random_block(n, gen, kind)))
                << "n " << n << " kind " << kind;
        }
    }
}

TEST(FftPlan, EqualsThePlainTransformOnSpecialBlocks) {
    const FftPlan plan(1024);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double fill;
        double spot;  // put at slot 3
    };
    const Case cases[] = {
        {"zeros", 0.0, 0.0},
        {"negative zeros", -0.0, -0.0},
        {"one impulse", 0.0, 1.0},
        {"constant", 32767.0, 32767.0},
        {"most negative", -32768.0, -32768.0},
        {"denormal", std::numeric_limits<double>::denorm_min(), 0.0},
        {"huge", std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {"infinity", 0.0, inf},
        {"minus infinity", 1.0, -inf},
        {"NaN", 0.0, nan},
        {"all NaN", nan, nan},
    };
    for (const Case& c : cases) {
        std::vector<double> in(1024, c.fill);
        // Slot 3 is away from the start of the block, so an impulse there gives bins with varying
        // phase, while one at slot 0 would give the same value in every bin.
        in[3] = c.spot;
        EXPECT_TRUE(matches_plain(plan, in)) << c.name;
    }
}

TEST(FftPlan, ScalarAndSse2KernelsAreAlwaysAvailable) {
    EXPECT_TRUE(FftPlan::available(FftKernel::Scalar));
#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
    EXPECT_TRUE(FftPlan::available(FftKernel::Sse2));
#endif
    // The default choice must itself be able to run here, whatever the build and processor offer.
    EXPECT_TRUE(FftPlan::available(FftPlan::best_kernel()));
    std::printf("fastest transform kernel here: %s\n", kernel_name(FftPlan::best_kernel()));
}

TEST(FftPlan, SizesThatAreNoPowerOfTwoWriteNothing) {
    for (std::uint32_t n : {0u, 1u, 3u, 6u, 1000u}) {
        const FftPlan plan(n);
        // A refused size shows as size 0. The list includes 1, which is a power of two in
        // arithmetic but too short for a transform here.
        EXPECT_EQ(plan.size(), 0u);
        // Eight entries are enough even for n = 1000, because a refused plan must not write to the
        // outputs.
        std::vector<double> in(8, 1.0), re(8, 7.0), im(8, 7.0);
        plan.forward_real(in.data(), re.data(), im.data());
        EXPECT_EQ(re, std::vector<double>(8, 7.0));
        EXPECT_EQ(im, std::vector<double>(8, 7.0));
    }
}

}  // namespace
