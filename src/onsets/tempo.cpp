#include "tempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kBinSeconds = 0.001;     // histogram resolution
constexpr int kBeatsCombed = 4;           // multiples of the period the comb sums
constexpr double kSpreadSeconds = 0.006;  // the smoothing of the histogram (one sigma)
constexpr double kStep = 0.05;            // bpm between two candidates
// The faster of a tempo and its double wins when the typical onset halfway between the
// slower beats has at least this share of the strength of the typical one on them.
constexpr double kFasterShare = 0.36;
constexpr double kPhaseStep = 0.005;  // seconds between two phases tried
constexpr double kOnBeat = 0.025;     // seconds from a beat that an onset counts as on it

// The histogram smoothed by a Gaussian, at a fractional bin.
double smoothed_at(const std::vector<double>& smooth, double bin) {
    if (bin < 0.0) return 0.0;
    const std::size_t low = static_cast<std::size_t>(bin);
    if (low + 1 >= smooth.size()) return 0.0;
    const double t = bin - double(low);
    return smooth[low] * (1.0 - t) + smooth[low + 1] * t;
}

// The typical strength of the onsets halfway between the beats of `period` against that of
// the onsets on them (the medians), at the phase that puts the most strength on them: the
// onsets' strengths by phase in steps of kPhaseStep, each phase summing the steps within
// kOnBeat.
double halfway_share(const std::vector<double>& seconds, const std::vector<double>& strengths,
                     std::size_t n, double period) {
    const std::size_t steps =
        std::max<std::size_t>(1, static_cast<std::size_t>(period / kPhaseStep));
    std::vector<double> by_phase(steps, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::fmod(seconds[i], period);
        const std::size_t at = std::min(steps - 1, static_cast<std::size_t>(d / period * steps));
        by_phase[at] += strengths[i];
    }
    const long reach = static_cast<long>(std::lround(kOnBeat / kPhaseStep));
    const auto around = [&](std::size_t step) {
        double sum = 0.0;
        for (long k = -reach; k <= reach; ++k) {
            const long at = (static_cast<long>(step) + k) % static_cast<long>(steps);
            sum += by_phase[static_cast<std::size_t>(at < 0 ? at + static_cast<long>(steps) : at)];
        }
        return sum;
    };
    double best_on = 0.0;
    std::size_t best_step = 0;
    for (std::size_t step = 0; step < steps; ++step) {
        const double on = around(step);
        if (on > best_on) {
            best_on = on;
            best_step = step;
        }
    }
    if (!(best_on > 0.0)) return 0.0;
    // The typical onset on the beats and halfway between, by their medians.
    const double phase = (best_step + 0.5) * period / steps;
    std::vector<double> on, halfway;
    for (std::size_t i = 0; i < n; ++i) {
        double d = std::fmod(seconds[i] - phase, period);
        if (d < 0) d += period;
        if (d <= kOnBeat || period - d <= kOnBeat) on.push_back(strengths[i]);
        if (std::fabs(d - period / 2) <= kOnBeat) halfway.push_back(strengths[i]);
    }
    if (on.empty() || halfway.empty()) return 0.0;
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double typical_on = median(on);
    return typical_on > 0.0 ? median(halfway) / typical_on : 0.0;
}

}  // namespace

double estimate_tempo(const std::vector<double>& seconds, const std::vector<double>& strengths) {
    const std::size_t n = std::min(seconds.size(), strengths.size());
    if (n < kFewestOnsets) return 0.0;
    const double longest = kBeatsCombed * 60.0 / kSlowestBpm + 4 * kSpreadSeconds;
    const std::size_t bins = static_cast<std::size_t>(longest / kBinSeconds) + 2;
    std::vector<double> lags(bins, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double lag = seconds[j] - seconds[i];
            if (lag >= longest) break;
            lags[static_cast<std::size_t>(std::lround(lag / kBinSeconds))] +=
                strengths[i] * strengths[j];
        }
    }
    const int reach = static_cast<int>(std::ceil(3 * kSpreadSeconds / kBinSeconds));
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k) {
        const double x = k * kBinSeconds / kSpreadSeconds;
        kernel[static_cast<std::size_t>(k + reach)] = std::exp(-0.5 * x * x);
    }
    std::vector<double> smooth(bins, 0.0);
    for (std::size_t b = 0; b < bins; ++b) {
        if (lags[b] == 0.0) continue;
        for (int k = -reach; k <= reach; ++k) {
            const long at = static_cast<long>(b) + k;
            if (at >= 0 && at < static_cast<long>(bins))
                smooth[static_cast<std::size_t>(at)] += lags[b] * kernel[std::size_t(k + reach)];
        }
    }
    const auto comb = [&smooth](double bpm) {
        const double period = 60.0 / bpm / kBinSeconds;
        double sum = 0.0;
        for (int k = 1; k <= kBeatsCombed; ++k) sum += smoothed_at(smooth, k * period);
        return sum;
    };
    double best = 0.0, best_score = 0.0;
    for (double bpm = kSlowestBpm; bpm <= kFastestBpm + 1e-9; bpm += kStep) {
        const double score = comb(bpm);
        if (score > best_score) {
            best_score = score;
            best = bpm;
        }
    }
    if (best == 0.0) return 0.0;
    // Down to the slowest level in range, then up while the faster beat is as strong.
    while (best / 2 >= kSlowestBpm) best /= 2;
    while (best * 2 <= kFastestBpm) {
        if (!(halfway_share(seconds, strengths, n, 60.0 / best) >= kFasterShare)) break;
        best *= 2;
    }
    // Refined on the comb near the choice.
    double refined = best, refined_score = comb(best);
    for (double bpm = best * 0.97; bpm <= best * 1.03; bpm += 0.01) {
        const double score = comb(bpm);
        if (score > refined_score) {
            refined_score = score;
            refined = bpm;
        }
    }
    return refined;
}
