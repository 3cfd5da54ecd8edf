// The tempo of a recording at each stretch, from its onset strength: in windows of a few
// seconds, the autocorrelation of the strength, summed over a few periods (a comb) and at
// the beat's half or third (a beat is split evenly), weighted by a prior on the tempo most
// listeners tap; then the path through the windows
// that best keeps to their tempi and changes least (Viterbi), so that a tempo and its double
// do not take turns.
#pragma once

#include <cstddef>
#include <vector>

constexpr double kSlowestBpm = 60.0;
constexpr double kFastestBpm = 200.0;

struct TempoPath {
    double step_seconds = 1.0;  // between two windows' centres
    std::vector<double> bpm;    // each window's tempo, the first centred at 0 s
    std::vector<double> pulse;  // how periodic each window is at it, 0 .. 1
};

// The path of the strength `pulse` (one value every `hop_seconds`), its windows scored on up to
// `threads` threads.
TempoPath tempo_path(const std::vector<float>& pulse, double hop_seconds, unsigned threads = 1);

// The sum of y[n] y[n + lag] over n, in the order of n.
double lagged_sum(const std::vector<double>& y, std::size_t lag);
// lagged_sum at lags lag .. lag + 3 (lag + 3 < y.size()) into out[0 .. 3], four side by side,
// each adding its terms in the same order: the same sums, bit for bit.
// With avx, in 256-bit lanes where the build and processor have them, else plain; the same
// bits either way.
void lagged_sums(const std::vector<double>& y, std::size_t lag, double* out);
void lagged_sums(const std::vector<double>& y, std::size_t lag, double* out, bool avx);

// Values a second the periods are sought at.
constexpr double kTempoRate = 50.0;
// The strength at kTempoRate (the most of the values each new value covers).
std::vector<double> strength_at_rate(const std::vector<float>& pulse, double hop_seconds);
// The autocorrelation of x[from .. from + length), its mean taken away, over its value at lag
// 0, lags 0 .. lags - 1.
std::vector<double> normalised_autocorrelation(const std::vector<double>& x, std::size_t from,
                                               std::size_t length, std::size_t lags);
// v at a fractional index, linearly between its neighbours; 0 outside.
double interpolated(const std::vector<double>& v, double at);

// The comb of the normalised autocorrelation `r` (r[0] = 1) at a period of `lag` values, and
// its split.
double comb_at(const std::vector<double>& r, double lag);
