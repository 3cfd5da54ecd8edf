/*
 * Turns one window of samples into a row of floats: the power in each log-spaced band, the power
 * below kBeatHz, then one difference energy per part of the hop that starts at the window's
 * centre. OnsetBands fixes its edges and weights once, and OnsetNovelty::next runs the transform
 * and fills the row through it. The vector and plain loops keep the same four running sums and
 * join them in the same order, so that the rounding does not hang on the path taken.
 */
#include "onset_novelty.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "music_levels.h"

#if defined(__SSE2__) && !defined(KORVAL_NO_SIMD)
#define KORVAL_NOVELTY_SSE2 1
#include <immintrin.h>
#endif

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kBands = 24;
constexpr double kTopHz = 16000.0;
// The weight of the highest band against the lowest.
constexpr double kTopWeight = 3.0;

double hann(std::uint32_t n, std::uint32_t window) {
    return 0.5 - 0.5 * std::cos(2.0 * kPi * n / window);
}

// The last bin of the pass of its own: the bin at kTopHz, or the one below Nyquist.
int pass_end_bin(std::uint32_t sample_rate) {
    // The result serves as an exclusive end: a cap of window / 2 makes the bin below Nyquist the
    // last one summed, which also fits power_. At least 2 leaves one bin, as the pass starts at
    // bin 1.
    const std::uint32_t window = onset_window(sample_rate);
    const double width = double(sample_rate) / window;
    return std::max(2, std::min(static_cast<int>(window / 2), static_cast<int>(kTopHz / width)));
}

#ifdef KORVAL_NOVELTY_SSE2
// The four sums of difference_energy over whole fours from `from`, in one 256-bit lane each;
// returns the first n not taken.
__attribute__((target("avx"))) std::uint32_t difference_fours_avx(const double* samples,
                                                                  std::uint32_t from,
                                                                  std::uint32_t end, double* e) {
    __m256d sums = _mm256_setzero_pd();
    std::uint32_t n = from;
    for (; n + 4 <= end; n += 4) {
        // The load at n - 1 reads the sample before the range, so from must be at least 1.
        const __m256d d =
            _mm256_sub_pd(_mm256_loadu_pd(samples + n), _mm256_loadu_pd(samples + n - 1));
        sums = _mm256_add_pd(sums, _mm256_mul_pd(d, d));
    }
    _mm256_storeu_pd(e, sums);
    return n;
}

// The same in two 128-bit lanes of two sums each.
std::uint32_t difference_fours_sse2(const double* samples, std::uint32_t from, std::uint32_t end,
                                    double* e) {
    __m128d e01 = _mm_setzero_pd(), e23 = _mm_setzero_pd();
    std::uint32_t n = from;
    for (; n + 4 <= end; n += 4) {
        const __m128d d01 = _mm_sub_pd(_mm_loadu_pd(samples + n), _mm_loadu_pd(samples + n - 1));
        const __m128d d23 =
            _mm_sub_pd(_mm_loadu_pd(samples + n + 2), _mm_loadu_pd(samples + n + 1));
        e01 = _mm_add_pd(e01, _mm_mul_pd(d01, d01));
        e23 = _mm_add_pd(e23, _mm_mul_pd(d23, d23));
    }
    _mm_storeu_pd(e, e01);
    _mm_storeu_pd(e + 2, e23);
    return n;
}

// The AVX function is compiled even into builds for plain SSE2 machines, so it may run only after
// this check; the answer is kept from the first call.
bool avx_runs() {
    static const bool runs = FloatRealFft::avx_available();
    return runs;
}
#endif

}  // namespace

// Sums the squared steps between neighbouring samples over [from, end), reading samples[from - 1]
// too. Samples 0, 3, 1 with from 1 and end 3 give 9 + 4 = 13; an empty range gives 0.
float difference_energy(const double* samples, std::uint32_t from, std::uint32_t end, bool avx) {
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    std::uint32_t n = from;
#ifdef KORVAL_NOVELTY_SSE2
    n = avx && avx_runs() ? difference_fours_avx(samples, from, end, e)
                          : difference_fours_sse2(samples, from, end, e);
#else
    static_cast<void>(avx);  // without the lanes in this build
    for (; n + 4 <= end; n += 4) {
        for (unsigned j = 0; j < 4; ++j) {
            const double d = samples[n + j] - samples[n + j - 1];
            e[j] += d * d;
        }
    }
#endif
    // Whole fours are gone by now, so restarting j at 0 keeps sample n in sum (n - from) mod 4.
    for (unsigned j = 0; n < end; ++n, ++j) {
        const double d = samples[n] - samples[n - 1];
        e[j] += d * d;
    }
    // Float addition depends on order: changing this pairing changes the last bits.
    return static_cast<float>((e[0] + e[1]) + (e[2] + e[3]));
}

namespace {

// The sum of power[first .. end - 1]: four sums side by side, bin k into sum (k - first)
// mod 4 (vector lanes where there are), then added in pairs.
float band_power(const float* power, int first, int end) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int k = first;
#ifdef KORVAL_NOVELTY_SSE2
    __m128 lanes = _mm_setzero_ps();
    for (; k + 4 <= end; k += 4) lanes = _mm_add_ps(lanes, _mm_loadu_ps(power + k));
    _mm_storeu_ps(sum, lanes);
#else
    for (; k + 4 <= end; k += 4) {
        for (int j = 0; j < 4; ++j) sum[j] += power[k + j];
    }
#endif
    for (int j = 0; k < end; ++k, ++j) sum[j] += power[k];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace

std::uint32_t onset_window(std::uint32_t sample_rate) { return window_length(sample_rate); }

std::uint32_t onset_hop(std::uint32_t sample_rate) {
    return std::max<std::uint32_t>(kHopParts, sample_rate / 100);
}

std::uint64_t onset_hops(std::uint64_t samples, std::uint32_t sample_rate) {
    if (samples == 0) return 0;
    // Rounds up without adding to samples, which could overflow: at 44100 Hz the hop is 441, so
    // 441 samples make 1 hop and 442 make 2. Zero is handled first because samples - 1 would wrap.
    return (samples - 1) / onset_hop(sample_rate) + 1;
}

double hann_full_scale_power(std::uint32_t window) {
    double squares = 0.0;
    for (std::uint32_t n = 0; n < window; ++n) squares += hann(n, window) * hann(n, window);
    // By Parseval the full spectrum holds window times the sum of the squared windowed samples. A
    // sine of amplitude 32768 has half its peak square on average, and one of the two mirrored
    // halves of the spectrum has half again, hence the 4.
    return 32768.0 * 32768.0 * window * squares / 4.0;
}

OnsetBands::OnsetBands(std::uint32_t sample_rate, std::uint32_t window, int first_bin,
                       int end_bin) {
    // Bin k covers (k - 0.5) to (k + 0.5) times the bin width.
    const double width = double(sample_rate) / window;
    // An exclusive end: a bin counts only if its upper edge is within kBeatHz, except that the
    // first always counts. If kBeatHz / width is 3.4, the end is 3 and bin 2, reaching 2.5, is the
    // last.
    beat_end_ = std::max(first_bin + 1,
                         std::min(end_bin, static_cast<int>(std::floor(kBeatHz / width + 0.5))));
    full_scale_ = hann_full_scale_power(window);

    // Evenly in log frequency, each band at least one bin wide.
    const int bands = std::max(1, std::min(kBands, end_bin - first_bin));
    edges_.push_back(first_bin);
    double from = first_bin;
    for (int i = 1; i < bands; ++i) {
        // Each step splits what is left among the bands left, so low bands widened to a whole bin
        // do not squeeze the top ones. From 1 to 341 in 24 bands, the first edge is 1.28, rounds
        // to 1 and is raised to 2.
        const double edge = from * std::pow(double(end_bin) / from, 1.0 / (bands - i + 1));
        int bin = static_cast<int>(std::lround(edge));
        bin = std::max(bin, edges_.back() + 1);
        // Leaves a bin for each band still to come. As bands never exceeds the bins available,
        // this cannot undo the minimum above, and the edges stay strictly rising.
        bin = std::min(bin, end_bin - (bands - i));
        edges_.push_back(bin);
        from = bin;
    }
    edges_.push_back(end_bin);
    double sum = 0.0;
    for (int i = 0; i < bands; ++i) {
        // Rises linearly with the band's index; the max avoids dividing by zero with a single
        // band. With 24 bands the sum is 48, so the weights end up from 1/48 to 3/48.
        const double w = 1.0 + (kTopWeight - 1.0) * i / std::max(1, bands - 1);
        weights_.push_back(static_cast<float>(w));
        sum += w;
    }
    for (float& w : weights_) w = static_cast<float>(w / sum);
}

// power is indexed by absolute bin, and row needs count() + 1 places: OnsetFlux reads the low sum
// at index count().
void OnsetBands::sum(const float* power, float* row) const {
    const std::size_t bands = count();
    for (std::size_t b = 0; b < bands; ++b) row[b] = band_power(power, edges_[b], edges_[b + 1]);
    float low = 0.0f;
    for (int k = edges_[0]; k < beat_end_; ++k) low += power[k];
    row[bands] = low;
}

// Members are initialised in the order the class declares them, so window_ and end_bin_ must be
// declared before those built from them.
OnsetNovelty::OnsetNovelty(std::uint32_t sample_rate)
    : window_(onset_window(sample_rate)),
      hop_(onset_hop(sample_rate)),
      end_bin_(pass_end_bin(sample_rate)),
      fft_(window_),
      hann_(window_),
      power_(window_ / 2),
      bands_(sample_rate, window_, 1, end_bin_) {
    for (std::uint32_t n = 0; n < window_; ++n) hann_[n] = static_cast<float>(hann(n, window_));
}

// row must hold bands_.width() + kHopParts values; OnsetFlux copies that many.
void OnsetNovelty::next(const double* samples, float* row) {
    fft_.power(samples, hann_.data(), 1, static_cast<std::uint32_t>(end_bin_), power_.data());
    bands_.sum(power_.data(), row);
    // The hop from the window's centre, in parts: the energy of the sample differences.
    float* const parts = row + bands_.width();
    const std::uint32_t centre = window_ / 2;
    for (unsigned p = 0; p < kHopParts; ++p) {
        const std::uint32_t n = centre + hop_part(hop_, p);
        // Each part ends where the next begins. A hop longer than half the window is cut at its
        // end, and a part wholly beyond it gets 0.
        const std::uint32_t end = std::min(window_, centre + hop_part(hop_, p + 1));
        parts[p] = difference_energy(samples, n, end, true);
    }
}
