#include "tempo_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kWindowSeconds = 16.0;
constexpr double kStepSeconds = 16.0;
constexpr double kRatios[] = {1.0 / 3, 0.5, 2.0 / 3, 0.75, 1.0, 4.0 / 3, 1.5, 2.0, 3.0};
constexpr std::size_t kRatioCount = sizeof kRatios / sizeof kRatios[0];
constexpr int kPeriodsCombed = 3;
constexpr int kMostBeatsToTheBar = 4;
// The tempi a ratio may bring the path to.
constexpr double kLowest = kSlowestBpm / 1.1;
constexpr double kHighest = kFastestBpm * 1.1;
// The least comb and bar a level counts with (none is not infinitely unlikely).
constexpr double kLeastComb = 0.01;
constexpr double kLeastBar = 0.05;
// The path's own level (found with the split of its beats) stays unless another scores this
// much more.
constexpr double kPathsOwn = 1.25;
// Beats that stand out this much over what lies between them are as good as any.
constexpr double kMostContrast = 2.0;
// The prior on the beat's level: a log-normal around kLikelyBpm, kPriorOctaves wide.
constexpr double kLikelyBpm = 140.0;
constexpr double kPriorOctaves = 0.8;

double level_prior(double bpm) {
    const double octaves = std::log2(bpm / kLikelyBpm) / kPriorOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// A path's tempo is known to a step of its states: a lag is sought this much either side.
constexpr double kLagSlack = 0.02;

// The most of r near `lag`: within kLagSlack of it, and at least a value either side.
double near(const std::vector<double>& r, double lag) {
    const double slack = std::max(1.0, kLagSlack * lag);
    double most = interpolated(r, lag);
    for (double at = std::ceil(lag - slack); at <= lag + slack; at += 1.0)
        most = std::max(most, interpolated(r, at));
    return most;
}

// How periodic the strength is at `lag`: the mean of its first periods.
double comb(const std::vector<double>& r, double lag) {
    double sum = 0.0;
    for (int k = 1; k <= kPeriodsCombed; ++k) sum += std::max(0.0, near(r, k * lag));
    return sum / kPeriodsCombed;
}

// How well 2, 3 or 4 beats of `lag` make a bar: how much the low band repeats over each.
void add_bars(const std::vector<double>& r, double lag, double* repeats) {
    for (int m = 2; m <= kMostBeatsToTheBar; ++m) repeats[m - 2] += near(r, m * lag);
}

// How much more the strength x[from .. end) is at the beats of a level than between them (at
// the half and the thirds): folded on a period of `period` values into kBins; the phase of
// the most against the most between.
constexpr int kBins = 48;

double folded_contrast(const std::vector<double>& x, std::size_t from, std::size_t end,
                       double period) {
    double sum[kBins] = {}, count[kBins] = {};
    const double step = kBins / period;
    double p = 0.0;  // the phase in bins
    for (std::size_t n = from; n < end; ++n) {
        const int bin = std::min(kBins - 1, static_cast<int>(p));
        sum[bin] += x[n];
        count[bin] += 1.0;
        p += step;
        if (p >= kBins) p -= kBins;
    }
    double mean[kBins], smooth[kBins];
    for (int b = 0; b < kBins; ++b) mean[b] = count[b] > 0.0 ? sum[b] / count[b] : 0.0;
    int top = 0;
    for (int b = 0; b < kBins; ++b) {
        smooth[b] = std::max({mean[b], mean[(b + 1) % kBins], mean[(b + kBins - 1) % kBins]});
        if (smooth[b] > smooth[top]) top = b;
    }
    const double between =
        std::max({smooth[(top + kBins / 2) % kBins], smooth[(top + kBins / 3) % kBins],
                  smooth[(top + 2 * kBins / 3) % kBins]});
    return smooth[top] / (between + 1e-9);
}

// The clearest fold of the periods within kLagSlack of `period` (a fold on a period a little
// off smears its beats over the window).
double contrast_near(const std::vector<double>& x, std::size_t from, std::size_t end,
                     double period) {
    constexpr int kTries = 3;  // either side
    double most = 0.0;
    for (int t = -kTries; t <= kTries; ++t)
        most =
            std::max(most, folded_contrast(x, from, end, period * (1.0 + kLagSlack * t / kTries)));
    return most;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

TempoLevel tempo_level(const std::vector<float>& pulse, const std::vector<float>& low,
                       double hop_seconds, const TempoPath& path,
                       const std::vector<float>& accent) {
    const std::vector<double> x = strength_at_rate(pulse, hop_seconds);
    const std::vector<double> l = strength_at_rate(low, hop_seconds);
    if (x.empty() || path.bpm.empty()) return TempoLevel{};
    const std::size_t length = static_cast<std::size_t>(kWindowSeconds * kTempoRate);
    const std::size_t step = static_cast<std::size_t>(kStepSeconds * kTempoRate);
    const std::size_t lags =
        static_cast<std::size_t>(kMostBeatsToTheBar * 60.0 / kLowest * kTempoRate) + 2;
    const std::vector<double> a = strength_at_rate(accent, hop_seconds);
    double combs[kRatioCount] = {}, contrasts[kRatioCount] = {};
    double bars[kRatioCount][kMostBeatsToTheBar - 1] = {};
    const double held = median(path.bpm);
    bool in_range[kRatioCount];
    for (std::size_t k = 0; k < kRatioCount; ++k)
        in_range[k] = held * kRatios[k] >= kLowest && held * kRatios[k] <= kHighest;
    std::size_t windows = 0;
    for (std::size_t centre = 0; centre < x.size(); centre += step, ++windows) {
        const std::size_t end =
            std::min(x.size(), (centre > length / 2 ? centre - length / 2 : 0) + length);
        const std::size_t from = end > length ? end - length : 0;
        const std::vector<double> r = normalised_autocorrelation(x, from, length, lags);
        const std::vector<double> rl = normalised_autocorrelation(l, from, length, lags);
        const std::size_t w = std::min(
            path.bpm.size() - 1,
            static_cast<std::size_t>(double(centre) / kTempoRate / path.step_seconds + 0.5));
        for (std::size_t k = 0; k < kRatioCount; ++k) {
            if (!in_range[k]) continue;
            const double lag = 60.0 / (path.bpm[w] * kRatios[k]) * kTempoRate;
            combs[k] += comb(r, lag);
            add_bars(rl, lag, bars[k]);
            contrasts[k] += contrast_near(a, from, std::min(end, a.size()), lag);
        }
    }
    double best = -1.0;
    TempoLevel level;
    for (std::size_t k = 0; k < kRatioCount; ++k) {
        if (!in_range[k]) continue;
        const double bpm = held * kRatios[k];
        const double most = *std::max_element(bars[k], bars[k] + kMostBeatsToTheBar - 1);
        const double b = std::max(kLeastBar, most / double(windows));
        const double score = level_prior(bpm) * std::max(kLeastComb, combs[k] / double(windows)) *
                             b * b * std::min(kMostContrast, contrasts[k] / double(windows));
        const double fair = kRatios[k] == 1.0 ? score * kPathsOwn : score;
        if (fair > best) {
            best = fair;
            level.ratio = kRatios[k];
            for (int m = 2; m <= kMostBeatsToTheBar; ++m)
                level.bar_repeat[m] = bars[k][m - 2] / double(windows);
        }
    }
    return level;
}
