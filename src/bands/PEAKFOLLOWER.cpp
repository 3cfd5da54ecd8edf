#include "PEAKFOLLOWER.h"

namespace {

constexpr float VERY_SMALL_FLOAT = 0.5f;

}  // namespace

void peakfollower(const float* PLinput, float* peakLevel, int /*sample_rate*/, int band,
                  float delay) {
    float input = PLinput[band];
    if (0.0f > input) {
        input = -input;
    }
    const float held = peakLevel[band];

    float output;
    if (input >= held) {
        output = input;
    } else {
        // Also taken when either level is NaN.
        output = held - delay;
        if (VERY_SMALL_FLOAT > output) {
            output = 0.0f;
        }
    }
    peakLevel[band] = output;
}
