#include "music_levels.h"

#include <algorithm>
#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;

}  // namespace

std::vector<int> band_edges(std::uint32_t sample_rate, int band_count) {
    const double width = static_cast<double>(sample_rate) / kMusicWindow;  // Hz per bin
    // The bin whose lower boundary ((bin - 0.5) * width) lies nearest to f.
    auto bin_at = [width](double f) { return static_cast<int>(std::lround(f / width + 0.5)); };
    auto lower_hz = [width](int bin) { return (bin - 0.5) * width; };

    std::vector<int> e(static_cast<std::size_t>(band_count) + 1);
    e[0] = std::max(1, bin_at(kLowestHz));
    // At very high sample rates the top edge moves up until every band has a bin.
    e[band_count] = std::min(kTopBin, std::max(bin_at(kHighestHz), e[0] + band_count));
    const double top = std::min(kHighestHz, lower_hz(e[band_count]));
    // Each edge splits what is left evenly in log frequency. A band narrower than one bin
    // takes one bin, and the bands above share the rest.
    double from = kLowestHz;
    for (int i = 1; i < band_count; ++i) {
        const double f = from * std::pow(top / from, 1.0 / (band_count - i + 1));
        e[i] = bin_at(f);
        from = f;
        if (e[i] <= e[i - 1]) {
            e[i] = e[i - 1] + 1;
            from = lower_hz(e[i]);
        }
    }
    for (int i = band_count - 1; i >= 1; --i) e[i] = std::min(e[i], e[i + 1] - 1);
    return e;
}

float level_from_power(double power, double full_scale_power) {
    if (!(power > 0.0)) return 0.0f;
    const double db = 10.0 * std::log10(power / full_scale_power);
    const double level = (db - kFloorDb) * (255.0 / -kFloorDb);
    return static_cast<float>(std::min(255.0, std::max(0.0, level)));
}

MusicLevels::MusicLevels(std::uint32_t sample_rate, int band_count)
    : plan_(kMusicWindow),
      edges_(band_edges(sample_rate, band_count)),
      window_(kMusicWindow),
      windowed_(kMusicWindow),
      re_(kMusicWindow),
      im_(kMusicWindow) {
    // Periodic Hann window: 0.5 - 0.5 cos(2 pi n / N).
    double squares = 0.0;
    for (int n = 0; n < kMusicWindow; ++n) {
        window_[n] = 0.5 - 0.5 * std::cos(2.0 * kPi * n / kMusicWindow);
        squares += window_[n] * window_[n];
    }
    // A sine of amplitude A puts A^2 * N * sum(w^2) / 4 into the bins below Nyquist.
    const double full_scale = 32768.0;
    full_scale_power_ = full_scale * full_scale * kMusicWindow * squares / 4.0;
}

void MusicLevels::levels(const double* samples, float* levels) {
    for (int n = 0; n < kMusicWindow; ++n) windowed_[n] = samples[n] * window_[n];
    plan_.forward_real(windowed_.data(), re_.data(), im_.data());
    for (int band = 0; band < band_count(); ++band) {
        double power = 0.0;
        for (int k = edges_[band]; k < edges_[band + 1]; ++k) {
            power += re_[k] * re_[k] + im_[k] * im_[k];
        }
        levels[band] = level_from_power(power, full_scale_power_);
    }
}

void MusicLevels::band_values(const double* samples, float delay, BandState& state,
                              std::int32_t* values) {
    levels(samples, levels_);
    follow_levels(levels_, band_count(), delay, state, values);
}
