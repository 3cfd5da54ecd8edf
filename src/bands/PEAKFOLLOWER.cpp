/*
 * Applies peak hold with linear fall to the levels in peakLevel, which is read and rewritten in
 * place, so each call goes on from the last one's result.
 */
#include "PEAKFOLLOWER.h"

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KORVAL_NO_SIMD)
#include <emmintrin.h>
#define KORVAL_FOLLOWER_SSE 1
#endif

namespace {

constexpr float VERY_SMALL_FLOAT = 0.5f;

inline float follow(float input, float held, float delay) {
    if (0.0f > input) {
        input = -input;
    }
    float output;
    if (input >= held) {
        output = input;
    } else {
        // Also taken when either level is NaN.
        output = held - delay;
        // With held 1.2, delay 0.5 and silent input, the level goes to 0.7 and then to 0, as 0.2
        // is under the floor.
        if (VERY_SMALL_FLOAT > output) {
            output = 0.0f;
        }
    }
    return output;
}

}  // namespace

void peakfollower(const float* PLinput, float* peakLevel, int /*sample_rate*/, int band,
                  float delay) {
    peakLevel[band] = follow(PLinput[band], peakLevel[band], delay);
}

void peakfollower_bands(const float* PLinput, float* peakLevel, int band_count, float delay) {
    int band = 1;
#ifdef KORVAL_FOLLOWER_SSE
    // Four bands at a time, each test as a lane mask with the same outcome as in follow:
    // a comparison with NaN is false in both.
    const __m128 zero = _mm_setzero_ps();
    // Only the sign bit of -0.0 is set, so the xor negates the lanes masked as negative and leaves
    // the others alone.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 floor = _mm_set1_ps(VERY_SMALL_FLOAT);
    const __m128 decay = _mm_set1_ps(delay);
    // A block touches band to band + 3: for band_count 10 it takes 1 to 4 and 5 to 8, and the
    // scalar loop does 9 and 10.
    for (; band + 3 <= band_count; band += 4) {
        __m128 input = _mm_loadu_ps(PLinput + band);
        const __m128 negative = _mm_cmplt_ps(input, zero);
        input = _mm_xor_ps(input, _mm_and_ps(negative, sign));
        const __m128 held = _mm_loadu_ps(peakLevel + band);
        const __m128 rise = _mm_cmpge_ps(input, held);
        __m128 decayed = _mm_sub_ps(held, decay);
        decayed = _mm_andnot_ps(_mm_cmplt_ps(decayed, floor), decayed);
        const __m128 output = _mm_or_ps(_mm_and_ps(rise, input), _mm_andnot_ps(rise, decayed));
        _mm_storeu_ps(peakLevel + band, output);
    }
#endif
    for (; band <= band_count; ++band) {
        peakLevel[band] = follow(PLinput[band], peakLevel[band], delay);
    }
}
