/*
 * Turns an onset strength into one tempo for each second. The strength is brought to kRate, then
 * each 8 s window is autocorrelated, and each tempo on a fixed ladder is scored by the comb of
 * that autocorrelation times a prior. The score rows are shared out over threads that write
 * separate rows. Once the threads are joined, a Viterbi pass picks the sequence whose scores are
 * best after paying for changes of tempo.
 */
#include "tempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "float_real_fft.h"
#include "threads.h"

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#define KORVAL_TEMPO_AVX 1
#include <immintrin.h>
#endif

namespace {

constexpr double kRate = kTempoRate;
constexpr double kWindowSeconds = 8.0;  // each window's length
constexpr double kStepSeconds = 1.0;    // between two windows
// Starting at 60 BPM this gives 81 tempi, the last about 197.4, since one more step would pass
// 200.
constexpr double kStateRatio = 1.015;   // between two tempi tried
constexpr int kPeriodsCombed = 3;
// The prior: a log-normal around kLikelyBpm, kPriorOctaves wide (one sigma).
constexpr double kLikelyBpm = 150.0;
constexpr double kPriorOctaves = 0.8;
// The cost of a change of tempo between two windows, per octave squared.
constexpr double kChangeCost = 40.0;

double value_at(const std::vector<double>& v, double at) {
    if (at < 0.0) return 0.0;
    const std::size_t low = static_cast<std::size_t>(at);
    if (low + 1 >= v.size()) return 0.0;
    const double t = at - double(low);
    return v[low] * (1.0 - t) + v[low + 1] * t;
}

// The strength at kRate: the most of the values each new value covers.
std::vector<double> resampled(const std::vector<float>& pulse, double hop_seconds) {
    // Input values for each output value: with a hop of 0.01 s it is 1 / (50 * 0.01) = 2, so
    // output 3 takes the larger of inputs 6 and 7.
    const double ratio = 1.0 / (kRate * hop_seconds);
    const std::size_t count = static_cast<std::size_t>(double(pulse.size()) / ratio);
    std::vector<double> out(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = static_cast<std::size_t>(double(i) * ratio);
        const std::size_t to = std::min(pulse.size(), static_cast<std::size_t>((i + 1) * ratio));
        // With a hop above 0.02 s the ratio is below 1 and `to` can equal `from`; max(to, from +
        // 1) still reads one value, which is then repeated.
        for (std::size_t n = from; n < std::max(to, from + 1) && n < pulse.size(); ++n)
            out[i] = std::max(out[i], double(pulse[n]));
    }
    return out;
}

// The normalised autocorrelation of x[from .. from + length), its mean taken away, lags
// 0 .. lags - 1.
std::vector<double> autocorrelation(const std::vector<double>& x, std::size_t from,
                                    std::size_t length, std::size_t lags) {
    std::vector<double> r(lags, 0.0);
    const std::size_t end = std::min(x.size(), from + length);
    if (end <= from + 1) return r;
    double mean = 0.0;
    for (std::size_t n = from; n < end; ++n) mean += x[n];
    mean /= double(end - from);
    std::vector<double> y(end - from);
    for (std::size_t n = from; n < end; ++n) y[n - from] = x[n] - mean;
    // Lags as long as the window have no terms and stay 0. The same bound keeps lag + 3 below
    // y.size(), which lagged_sums requires.
    const std::size_t most = std::min(lags, y.size());
    std::size_t lag = 0;
    for (; lag + 4 <= most; lag += 4) lagged_sums(y, lag, &r[lag]);
    for (; lag < most; ++lag) r[lag] = lagged_sum(y, lag);
    // A silent window has r[0] = 0; the negated test also catches NaN, so neither reaches the
    // division below.
    if (!(r[0] > 0.0)) return std::vector<double>(lags, 0.0);
    const double zero = r[0];
    for (double& v : r) v /= zero;
    return r;
}

std::vector<double> tempo_states() {
    std::vector<double> states;
    for (double bpm = kSlowestBpm; bpm <= kFastestBpm * 1.0001; bpm *= kStateRatio)
        states.push_back(bpm);
    return states;
}

double prior(double bpm) {
    const double octaves = std::log2(bpm / kLikelyBpm) / kPriorOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

}  // namespace

std::vector<double> strength_at_rate(const std::vector<float>& pulse, double hop_seconds) {
    return resampled(pulse, hop_seconds);
}

std::vector<double> normalised_autocorrelation(const std::vector<double>& x, std::size_t from,
                                               std::size_t length, std::size_t lags) {
    return autocorrelation(x, from, length, lags);
}

double interpolated(const std::vector<double>& v, double at) { return value_at(v, at); }

#ifdef KORVAL_TEMPO_AVX
namespace {

// The sums of x[n] * x[n + lag + j] over n < common, lane j each, in the plain loop's order.
__attribute__((target("avx"))) void common_sums_avx(const double* x, std::size_t lag,
                                                    std::size_t common, double* out) {
    __m256d sums = _mm256_setzero_pd();
    for (std::size_t n = 0; n < common; ++n)
        sums =
            _mm256_add_pd(sums, _mm256_mul_pd(_mm256_set1_pd(x[n]), _mm256_loadu_pd(x + n + lag)));
    _mm256_storeu_pd(out, sums);
}

}  // namespace
#endif

double lagged_sum(const std::vector<double>& y, std::size_t lag) {
    double sum = 0.0;
    for (std::size_t n = 0; n + lag < y.size(); ++n) sum += y[n] * y[n + lag];
    return sum;
}

void lagged_sums(const std::vector<double>& y, std::size_t lag, double* out) {
    lagged_sums(y, lag, out, true);
}

void lagged_sums(const std::vector<double>& y, std::size_t lag, double* out, bool avx) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    // The number of terms the longest lag has: with 10 values and lag 4, lag 7 has 3, and the
    // loops at the end add 1, 2 and 3 more to lags 6, 5 and 4. The subtraction is unsigned, so a
    // lag too long would wrap.
    const std::size_t common = y.size() - (lag + 3);
    const double* const x = y.data();
#ifdef KORVAL_TEMPO_AVX
    // Asked once and kept; C++ lets one thread initialise it while others wait, which matters as
    // the scoring threads all come through here.
    static const bool runs = FloatRealFft::avx_available();
    if (avx && runs) {
        double four[4];
        common_sums_avx(x, lag, common, four);
        s0 = four[0];
        s1 = four[1];
        s2 = four[2];
        s3 = four[3];
    } else
#endif
        for (std::size_t n = 0; n < common; ++n) {
            const double v = x[n];
            s0 += v * x[n + lag];
            s1 += v * x[n + lag + 1];
            s2 += v * x[n + lag + 2];
            s3 += v * x[n + lag + 3];
        }
    static_cast<void>(avx);  // without the lanes in this build
    // The terms the shorter lags have beyond the longest's.
    for (std::size_t n = common; n + lag + 2 < y.size(); ++n) s2 += x[n] * x[n + lag + 2];
    for (std::size_t n = common; n + lag + 1 < y.size(); ++n) s1 += x[n] * x[n + lag + 1];
    for (std::size_t n = common; n + lag < y.size(); ++n) s0 += x[n] * x[n + lag];
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

// Negative correlations count as 0, so one bad period cannot cancel the others. With 0.6, 0.5 and
// 0.4 at one, two and three periods the mean is 0.5; a split of 0.3 raises it to 0.8, while a
// split of 0.7, stronger than the 0.6 at the beat, adds nothing.
double comb_at(const std::vector<double>& r, double lag) {
    double sum = 0.0;
    for (int k = 1; k <= kPeriodsCombed; ++k) sum += std::max(0.0, value_at(r, k * lag));
    // A beat is split in two or three as evenly as it repeats, the split weaker than the beat
    // (where the split is as strong, the beat may be the split).
    const double split = std::max(value_at(r, lag / 2), value_at(r, lag / 3));
    if (split > value_at(r, lag)) return sum / kPeriodsCombed;
    return sum / kPeriodsCombed + std::max(0.0, split);
}

namespace {

// The scores of windows first, first + stride ... below score.size(), and how periodic each is.
void score_windows(const std::vector<double>& x, const std::vector<double>& states,
                   std::size_t first, std::size_t stride, std::vector<std::vector<double>>& score,
                   std::vector<double>& periodic) {
    const std::size_t length = static_cast<std::size_t>(kWindowSeconds * kRate);
    const std::size_t step = static_cast<std::size_t>(kStepSeconds * kRate);
    // 152 values: the third period of 60 BPM lies at lag 150, and interpolating there also reads
    // 151.
    const std::size_t lags =
        static_cast<std::size_t>(kPeriodsCombed * 60.0 / kSlowestBpm * kRate) + 2;
    for (std::size_t w = first; w < score.size(); w += stride) {
        const std::size_t centre = w * step;
        // Near the start the window is not centred but begins at 0 at its full length, so windows
        // 0 to 4 all see the same first 400 values.
        const std::size_t from = centre >= length / 2 ? centre - length / 2 : 0;
        const std::vector<double> r = autocorrelation(x, from, length, lags);
        for (std::size_t s = 0; s < states.size(); ++s) {
            const double comb = comb_at(r, 60.0 / states[s] * kRate);
            score[w][s] = comb * prior(states[s]);
            periodic[w] = std::max(periodic[w], comb);
        }
    }
}

// score_windows over all windows, on up to `threads` threads (each window on its own: the
// same scores on any number).
void score_all(const std::vector<double>& x, const std::vector<double>& states, unsigned threads,
               std::vector<std::vector<double>>& score, std::vector<double>& periodic) {
    constexpr std::size_t kWindowsPerThread = 16;
    const std::size_t most = std::max<std::size_t>(1, score.size() / kWindowsPerThread);
    // At least 16 windows to a thread: 40 windows on 8 threads use 2. A thread count of 0 still
    // gives 1.
    const std::size_t stride = std::max<std::size_t>(1, std::min<std::size_t>(threads, most));
    std::vector<std::unique_ptr<Thread>> helpers;
    std::vector<bool> done(stride, false);
    for (std::size_t t = 1; t < stride; ++t) {
        helpers.push_back(std::make_unique<Thread>(
            [&, t] { score_windows(x, states, t, stride, score, periodic); }));
        // Remembered so that a share whose thread did not start is scored here after the joins. No
        // lock is needed, as no two shares touch the same row of score or element of periodic.
        done[t] = helpers.back()->started();
    }
    score_windows(x, states, 0, stride, score, periodic);
    for (auto& helper : helpers) helper->join();
    for (std::size_t t = 1; t < stride; ++t)
        if (!done[t]) score_windows(x, states, t, stride, score, periodic);
}

}  // namespace

TempoPath tempo_path(const std::vector<float>& pulse, double hop_seconds, unsigned threads) {
    TempoPath path;
    path.step_seconds = kStepSeconds;
    const std::vector<double> x = resampled(pulse, hop_seconds);
    const std::vector<double> states = tempo_states();
    const std::size_t step = static_cast<std::size_t>(kStepSeconds * kRate);
    const std::size_t windows = x.empty() ? 0 : (x.size() - 1) / step + 1;
    std::vector<std::vector<double>> score(windows, std::vector<double>(states.size()));
    std::vector<double> periodic(windows, 0.0);
    score_all(x, states, threads, score, periodic);
    // Viterbi through the windows.
    const std::size_t count = states.size();
    // An octave in one leap costs 40, one step of the ladder about 0.018, so a drift is cheap and
    // a jump must pay for itself over several windows.
    std::vector<double> change(count * count);
    for (std::size_t s = 0; s < count; ++s) {
        for (std::size_t q = 0; q < count; ++q) {
            const double octaves = std::log2(states[s] / states[q]);
            change[s * count + q] = kChangeCost * octaves * octaves;
        }
    }
    std::vector<std::vector<int>> from(windows, std::vector<int>(count, 0));
    std::vector<double> best(count, 0.0), next(count);
    for (std::size_t w = 0; w < windows; ++w) {
        for (std::size_t s = 0; s < count; ++s) {
            double top = -1e300;
            int arg = static_cast<int>(s);
            for (std::size_t q = 0; q < count && w > 0; ++q) {
                const double v = best[q] - change[s * count + q];
                if (v > top) top = v, arg = static_cast<int>(q);
            }
            from[w][s] = arg;
            // The small term keeps the logarithm finite at a score of 0, about -13.8. A silent
            // window scores all tempi alike, so the change cost carries the tempo through it.
            next[s] = (w > 0 ? top : 0.0) + std::log(score[w][s] + 1e-6);
        }
        best.swap(next);
    }
    path.bpm.assign(windows, 0.0);
    path.pulse = periodic;
    if (windows == 0) return path;
    int s = static_cast<int>(std::max_element(best.begin(), best.end()) - best.begin());
    // Backwards: `from` holds, for each state, the best state one window earlier, so the tempo is
    // written before s moves on.
    for (std::size_t w = windows; w-- > 0;) {
        path.bpm[w] = states[static_cast<std::size_t>(s)];
        s = from[w][static_cast<std::size_t>(s)];
    }
    return path;
}
