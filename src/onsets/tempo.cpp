#include "tempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kBinSeconds = 0.001;     // histogram resolution
constexpr int kBeatsCombed = 4;           // multiples of the period the comb sums
constexpr double kSpreadSeconds = 0.006;  // the smoothing of the histogram (one sigma)
constexpr double kStep = 0.05;            // bpm between two candidates
// The faster of a tempo and its double wins when the lag of its beat holds at least this
// share of the slower beat's.
constexpr double kFasterShare = 0.65;

// The histogram smoothed by a Gaussian, at a fractional bin.
double smoothed_at(const std::vector<double>& smooth, double bin) {
    if (bin < 0.0) return 0.0;
    const std::size_t low = static_cast<std::size_t>(bin);
    if (low + 1 >= smooth.size()) return 0.0;
    const double t = bin - double(low);
    return smooth[low] * (1.0 - t) + smooth[low + 1] * t;
}

// The weight of the pairs within kNear of a lag (seconds).
constexpr double kNear = 0.02;
double pairs_near(const std::vector<double>& lags, double lag) {
    const long low = std::lround((lag - kNear) / kBinSeconds);
    const long high = std::lround((lag + kNear) / kBinSeconds);
    double sum = 0.0;
    for (long b = std::max(0L, low); b <= high && b < static_cast<long>(lags.size()); ++b)
        sum += lags[static_cast<std::size_t>(b)];
    return sum;
}

}  // namespace

double estimate_tempo(const std::vector<double>& seconds, const std::vector<double>& strengths) {
    const std::size_t n = std::min(seconds.size(), strengths.size());
    if (n < 4) return 0.0;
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
        const double beat = pairs_near(lags, 60.0 / best);
        const double half = pairs_near(lags, 30.0 / best);
        if (!(half >= kFasterShare * beat)) break;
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
