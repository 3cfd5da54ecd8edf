#include "stage_seeds.h"

#include <cmath>

namespace {

// Forward seeds for L = 2, 4, ..., 1024: correctly rounded sin and cos of the double
// arguments delta * -2 and -delta (and cos of delta).
const StageSeeds kForwardSeeds[] = {
    {0x1.1a62633145c07p-52, -0x1.1a62633145c07p-53, 0x1p+0, -0x1p+0},               // 2
    {-0x1.1a62633145c07p-53, -0x1p+0, -0x1p+0, 0x1.1a62633145c07p-54},              // 4
    {-0x1p+0, -0x1.6a09e667f3bccp-1, 0x1.1a62633145c07p-54, 0x1.6a09e667f3bcdp-1},  // 8
    {-0x1.6a09e667f3bccp-1, -0x1.87de2a6aea963p-2, 0x1.6a09e667f3bcdp-1, 0x1.d906bcf328d46p-1},
    {-0x1.87de2a6aea963p-2, -0x1.8f8b83c69a60ap-3, 0x1.d906bcf328d46p-1, 0x1.f6297cff75cbp-1},
    {-0x1.8f8b83c69a60ap-3, -0x1.917a6bc29b42cp-4, 0x1.f6297cff75cbp-1, 0x1.fd88da3d12526p-1},
    {-0x1.917a6bc29b42cp-4, -0x1.91f65f10dd814p-5, 0x1.fd88da3d12526p-1, 0x1.ff621e3796d7ep-1},
    {-0x1.91f65f10dd814p-5, -0x1.92155f7a3667ep-6, 0x1.ff621e3796d7ep-1, 0x1.ffd886084cd0dp-1},
    {-0x1.92155f7a3667ep-6, -0x1.921d1fcdec784p-7, 0x1.ffd886084cd0dp-1, 0x1.fff62169b92dbp-1},
    {-0x1.921d1fcdec784p-7, -0x1.921f0fe670071p-8, 0x1.fff62169b92dbp-1, 0x1.fffd8858e8a92p-1},
};

}  // namespace

StageSeeds library_stage_seeds(std::uint64_t L, bool inverse) {
    const double theta = inverse ? -6.283185307179586 : 6.283185307179586;
    const double delta = theta / static_cast<double>(L);
    // Kept in memory so the compiler makes four separate calls rather than one sincos.
    volatile double twice = delta * -2.0;
    StageSeeds s;
    s.sm2 = std::sin(twice);
    s.sm1 = std::sin(-delta);
    s.cm2 = std::cos(twice);
    s.cm1 = std::cos(delta);
    return s;
}

StageSeeds stage_seeds(std::uint64_t L, bool inverse) {
    int index = -1;
    for (std::uint64_t l = 2; l <= 1024; l *= 2) {
        ++index;
        if (l == L) {
            StageSeeds s = kForwardSeeds[index];
            // delta changes sign; sine is odd and cosine even, and so is their rounding.
            if (inverse) {
                s.sm2 = -s.sm2;
                s.sm1 = -s.sm1;
            }
            return s;
        }
    }
    return library_stage_seeds(L, inverse);
}
