// Drum grooves with known hits, for the onset tests: kick on beats 1 and 3, snare on 2 and 4,
// a closed hi-hat on every eighth, over a held three-note pad; every eighth jittered in time,
// every hit with a velocity of its own. Seeded, so a groove is the same on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace groovetest {

struct Groove {
    std::uint32_t rate = 44100;
    std::vector<std::int16_t> samples;
    std::vector<std::uint64_t> hits;  // the first sample of each eighth's hits, rising
};

struct GrooveShape {
    double bpm = 120.0;
    int bars = 8;
    std::uint32_t rate = 44100;
    std::uint32_t seed = 1;
    double jitter_seconds = 0.008;  // largest shift of an eighth, either way
    double lead_seconds = 0.5;      // pad alone before the first hit
};

class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
    // Uniform in [0, 1).
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return double(state_ >> 11) / 9007199254740992.0;
    }
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    std::uint64_t state_;
};

inline Groove make_groove(const GrooveShape& shape) {
    const double pi = 3.14159265358979323846;
    const double rate = shape.rate;
    const double eighth = 30.0 / shape.bpm;
    const int eighths = shape.bars * 8;
    const double length = shape.lead_seconds + eighths * eighth + 1.0;
    std::vector<double> mix(static_cast<std::size_t>(length * rate), 0.0);
    Random random(shape.seed);

    // The pad: three notes with a few harmonics, a slow swell, then held.
    const double notes[] = {220.0, 277.18, 329.63};
    for (std::size_t n = 0; n < mix.size(); ++n) {
        const double t = n / rate;
        const double swell = std::min(1.0, t / 0.4);
        double v = 0.0;
        for (double f : notes) {
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * pi * f * h * t + h) / (h * h);
        }
        mix[n] = 0.06 * swell * v;
    }

    auto add_hit = [&](std::size_t at, double seconds, auto&& voice) {
        const std::size_t count = static_cast<std::size_t>(seconds * rate);
        for (std::size_t i = 0; i < count && at + i < mix.size(); ++i)
            mix[at + i] += voice(i / rate);
    };
    std::uint32_t noise = shape.seed * 747796405u + 2891336453u;
    auto white = [&noise]() {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / 8388608.0 - 1.0;
    };

    Groove groove;
    groove.rate = shape.rate;
    for (int e = 0; e < eighths; ++e) {
        const double when = shape.lead_seconds + e * eighth +
                            random.between(-shape.jitter_seconds, shape.jitter_seconds);
        const std::size_t at = static_cast<std::size_t>(std::lround(when * rate));
        groove.hits.push_back(at);
        const int beat = e / 2 % 4;  // 0 .. 3 within the bar
        if (e % 2 == 0 && (beat == 0 || beat == 2)) {
            const double velocity = random.between(0.6, 1.0);
            add_hit(at, 0.35, [&](double t) {
                const double phase = 2 * pi * (50.0 * t + 100.0 * 0.03 * (1 - std::exp(-t / 0.03)));
                return velocity * 0.55 * std::exp(-t / 0.12) * std::sin(phase);
            });
        }
        if (e % 2 == 0 && (beat == 1 || beat == 3)) {
            const double velocity = random.between(0.6, 1.0);
            add_hit(at, 0.25, [&](double t) {
                return velocity * std::exp(-t / 0.06) *
                       (0.25 * white() + 0.2 * std::sin(2 * pi * 190.0 * t));
            });
        }
        // The hi-hat: differenced noise, bright and short.
        const double velocity = random.between(0.35, 1.0);
        double last = 0.0;
        add_hit(at, 0.08, [&](double t) {
            const double w = white();
            const double v = w - last;
            last = w;
            return velocity * 0.09 * std::exp(-t / 0.025) * v;
        });
    }
    groove.samples.resize(mix.size());
    for (std::size_t n = 0; n < mix.size(); ++n) {
        const double v = std::max(-1.0, std::min(1.0, mix[n])) * 32767.0;
        groove.samples[n] = static_cast<std::int16_t>(std::lround(v));
    }
    return groove;
}

}  // namespace groovetest
