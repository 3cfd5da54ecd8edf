#include "beats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tempo.h"
#include "tempo_level.h"

namespace {

// A stretch has a beat when its strength is at least this periodic (the comb, 0 .. 1).
constexpr double kLeastPulse = 0.15;
// How much a beat interval away from the period costs, per squared log of their ratio.
constexpr double kTightness = 100.0;
// The low band's rise in the pulse the tempo is found on, against the onset strength.
constexpr double kLowWeight = 0.3;
// And in the pulse the beats are placed on.
constexpr double kBeatLowWeight = 1.0;
// And in the accents that tell a beat from what lies between beats (kicks, snares, bass notes
// more than hats).
constexpr double kAccentLowWeight = 4.0;
// A beat takes the time of an onset at most this far away.
constexpr double kSnapSeconds = 0.040;
// A later phase of the bar needs accents this much clearer than an earlier one's (a piece
// mostly starts on a bar).
constexpr double kLaterPhase = 1.6;
// Two to the bar needs accents this much clearer than four's (a backbeat's kicks on 1 and 3
// are a bar of four).
constexpr double kTwoMeter = 3.0;
// How much louder (in log) the low band must be halfway between the beats to move them there.
constexpr double kLouderHalf = 0.2;
// Three to the bar needs the low band to repeat over three beats by this much more than over
// two or four.
constexpr double kTripleMargin = 0.2;

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The rise of the loudness below kBeatHz at each hop: the log of the hop's over the least
// of the three before (kicks, snares, bass notes).
std::vector<float> low_rises(const std::vector<float>& loudness) {
    float loudest = 0.0f;
    for (float v : loudness) loudest = std::max(loudest, v);
    const double floor = 1e-3 * loudest + 1e-12;
    std::vector<float> rise(loudness.size(), 0.0f);
    for (std::size_t k = 0; k < loudness.size(); ++k) {
        double before = loudness[k];
        for (std::size_t j = k >= 3 ? k - 3 : 0; j < k; ++j)
            before = std::min(before, double(loudness[j]));
        rise[k] = static_cast<float>(std::log((loudness[k] + floor) / (before + floor)));
    }
    return rise;
}

// The pulse the beats follow: the onset strength and the low band's rise, each over its mean.
std::vector<float> pulse_of(const std::vector<float>& strength, const std::vector<float>& low,
                            double low_weight) {
    double s = 0.0, l = 0.0;
    for (std::size_t i = 0; i < strength.size(); ++i) s += strength[i], l += low[i];
    const double n = double(std::max<std::size_t>(1, strength.size()));
    const double ms = s / n + 1e-12, ml = l / n + 1e-12;
    std::vector<float> pulse(strength.size());
    for (std::size_t i = 0; i < strength.size(); ++i)
        pulse[i] = static_cast<float>(strength[i] / ms + low_weight * low[i] / ml);
    return pulse;
}

// The period in hops at `hop` on the path.
double period_at(const TempoPath& path, std::size_t hop, double hop_seconds) {
    const double seconds = double(hop) * hop_seconds;
    const std::size_t w = std::min(
        path.bpm.size() - 1, static_cast<std::size_t>(std::lround(seconds / path.step_seconds)));
    return 60.0 / path.bpm[w] / hop_seconds;
}

// Beat hops by dynamic programming: each hop's score is its strength plus the best score of a
// hop about a period before, less the cost of the interval's distance from the period.
std::vector<std::size_t> beat_hops(const std::vector<float>& strength, const TempoPath& path,
                                   double hop_seconds) {
    const std::size_t n = strength.size();
    double sum = 0.0, squares = 0.0;
    for (float v : strength) sum += v, squares += double(v) * v;
    const double mean = sum / double(n);
    const double spread = std::sqrt(std::max(1e-12, squares / double(n) - mean * mean));
    std::vector<double> score(n, 0.0);
    std::vector<long> before(n, -1);
    // The cost of each interval from half to twice the period, made again when it changes.
    std::vector<double> cost;
    double costed = -1.0;
    for (std::size_t h = 0; h < n; ++h) {
        const double local = strength[h] / spread;
        const double period = period_at(path, h, hop_seconds);
        const long shortest = std::max(1L, std::lround(0.5 * period));
        const long longest = std::lround(2.0 * period);
        if (period != costed) {
            cost.assign(std::size_t(longest + 1), 0.0);
            for (long gap = shortest; gap <= longest; ++gap) {
                const double ratio = std::log(double(gap) / period);
                cost[std::size_t(gap)] = kTightness * ratio * ratio;
            }
            costed = period;
        }
        double best = 0.0;
        for (long gap = shortest; gap <= longest && gap <= static_cast<long>(h); ++gap) {
            const long p = static_cast<long>(h) - gap;
            const double v = score[std::size_t(p)] - cost[std::size_t(gap)];
            if (v > best) best = v, before[h] = p;
        }
        score[h] = local + best;
    }
    // From the best hop in the last period back.
    const double last_period = period_at(path, n - 1, hop_seconds);
    const std::size_t tail = n > last_period ? n - static_cast<std::size_t>(last_period) : 0;
    long at = static_cast<long>(
        std::max_element(score.begin() + static_cast<long>(tail), score.end()) - score.begin());
    std::vector<std::size_t> hops;
    for (; at >= 0; at = before[std::size_t(at)]) hops.push_back(std::size_t(at));
    std::reverse(hops.begin(), hops.end());
    return hops;
}

// The loudness below kBeatHz near `hop`, as a log.
double loud_near(const std::vector<float>& loudness, std::size_t hop, double floor) {
    double most = 0.0;
    for (std::size_t k = hop >= 2 ? hop - 2 : 0; k <= hop + 3 && k < loudness.size(); ++k)
        most = std::max(most, double(loudness[k]));
    return std::log(most + floor);
}

// Beats sit where the low band is loud (kicks, bass notes on the beat): when it is clearly
// louder halfway between the beats, the beats move there.
void onto_the_loud_half(std::vector<std::size_t>& hops, const std::vector<float>& loudness) {
    if (hops.size() < 2) return;
    const double floor = 1e-3 * *std::max_element(loudness.begin(), loudness.end()) + 1e-12;
    double on = 0.0, off = 0.0;
    for (std::size_t i = 0; i + 1 < hops.size(); ++i) {
        on += loud_near(loudness, hops[i], floor);
        off += loud_near(loudness, (hops[i] + hops[i + 1]) / 2, floor);
    }
    if (off - on <= kLouderHalf * double(hops.size() - 1)) return;
    std::vector<std::size_t> moved;
    const std::size_t first_gap = (hops[1] - hops[0]) / 2;
    if (hops[0] >= first_gap) moved.push_back(hops[0] - first_gap);
    for (std::size_t i = 0; i + 1 < hops.size(); ++i) moved.push_back((hops[i] + hops[i + 1]) / 2);
    const std::size_t last = hops.back() + (hops.back() - hops[hops.size() - 2]) / 2;
    if (last < loudness.size()) moved.push_back(last);
    hops.swap(moved);
}

// The accent of each beat: the most the low band rises near it.
std::vector<double> accents(const std::vector<std::size_t>& hops,
                            const std::vector<float>& loudness) {
    std::vector<double> out;
    float loudest = 0.0f;
    for (float v : loudness) loudest = std::max(loudest, v);
    const double floor = 1e-3 * loudest + 1e-12;
    for (std::size_t h : hops) {
        double rise = 0.0;
        for (std::size_t k = h >= 3 ? h - 3 : 0; k <= h + 3 && k < loudness.size(); ++k) {
            double before = loudness[k];
            for (std::size_t j = k >= 3 ? k - 3 : 0; j < k; ++j)
                before = std::min(before, double(loudness[j]));
            rise = std::max(rise, std::log((loudness[k] + floor) / (before + floor)));
        }
        out.push_back(rise);
    }
    return out;
}

// How much clearer the accents are on beats `phase`, phase + meter ... than on the others.
double contrast(const std::vector<double>& accent, int meter, int phase) {
    double on = 0.0, off = 0.0;
    int ons = 0, offs = 0;
    for (std::size_t i = 0; i < accent.size(); ++i) {
        if (static_cast<int>(i % std::size_t(meter)) == phase)
            on += accent[i], ++ons;
        else
            off += accent[i], ++offs;
    }
    if (ons == 0 || offs == 0) return 0.0;
    return (on / ons + 1e-9) / (off / offs + 1e-9);
}

// The meter and the phase of the bar starts: four unless another is clearly better, three
// only when the low band repeats over three beats clearly more than over two or four
// (`triple`), when it is three; of equal phases the earliest.
void choose_meter(const std::vector<double>& accent, bool triple, int& meter, int& phase) {
    meter = 4;
    phase = 0;
    double best[5] = {0, 0, 0, 0, 0};
    int best_phase[5] = {0, 0, 0, 0, 0};
    for (int m = 2; m <= 4; ++m) {
        for (int p = 0; p < m; ++p) {
            const double c = contrast(accent, m, p);
            if (c > best[m] * kLaterPhase) best[m] = c, best_phase[m] = p;
        }
    }
    phase = best_phase[4];
    if (triple)
        meter = 3, phase = best_phase[3];
    else if (best[2] > kTwoMeter * best[4])
        meter = 2, phase = best_phase[2];
}

// The tempo that holds longest: the most common tempo of the path (within 4 %) over the
// beats, as the median of those beats' intervals.
double held_tempo(const std::vector<double>& seconds, const TempoPath& path) {
    if (seconds.size() < 2) return 0.0;
    std::vector<double> at_beats;
    for (std::size_t i = 0; i + 1 < seconds.size(); ++i) {
        const std::size_t w =
            std::min(path.bpm.size() - 1, static_cast<std::size_t>(seconds[i] / path.step_seconds));
        at_beats.push_back(path.bpm[w]);
    }
    double mode = at_beats[0];
    std::size_t most = 0;
    for (double t : at_beats) {
        const std::size_t count =
            static_cast<std::size_t>(std::count_if(at_beats.begin(), at_beats.end(), [t](double u) {
                return std::fabs(u / t - 1) <= 0.04;
            }));
        if (count > most) most = count, mode = t;
    }
    std::vector<double> intervals;
    for (std::size_t i = 0; i + 1 < seconds.size(); ++i)
        if (std::fabs(at_beats[i] / mode - 1) <= 0.04)
            intervals.push_back(seconds[i + 1] - seconds[i]);
    const double interval = median(intervals);
    return interval > 0.0 ? 60.0 / interval : mode;
}

}  // namespace

BeatTrack track_beats(const std::vector<float>& strength, const std::vector<float>& loudness,
                      double hop_seconds, const std::vector<double>& onsets, unsigned threads) {
    BeatTrack track;
    if (onsets.size() < kFewestOnsets || strength.empty()) return track;
    const std::vector<float> low = low_rises(loudness);
    const std::vector<float> pulse = pulse_of(strength, low, kLowWeight);
    TempoPath path = tempo_path(pulse, hop_seconds, threads);
    if (path.bpm.empty() || *std::max_element(path.pulse.begin(), path.pulse.end()) < kLeastPulse)
        return track;
    const std::vector<float> beat_pulse = pulse_of(strength, low, kBeatLowWeight);
    const TempoLevel level =
        tempo_level(pulse, low, hop_seconds, path, pulse_of(strength, low, kAccentLowWeight));
    for (double& bpm : path.bpm) bpm *= level.ratio;
    std::vector<std::size_t> hops = beat_hops(beat_pulse, path, hop_seconds);
    onto_the_loud_half(hops, loudness);
    // None long before the first onset or after the last.
    const double first = onsets.front() - 0.1, last = onsets.back() + 0.1;
    std::vector<std::size_t> kept;
    for (std::size_t h : hops) {
        const double t = double(h) * hop_seconds;
        if (t >= first && t <= last) kept.push_back(h);
    }
    if (kept.size() < 2) return track;
    const std::vector<double> all = accents(kept, loudness);
    std::vector<double> accent;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        double t = double(kept[i]) * hop_seconds;
        const auto near = std::lower_bound(onsets.begin(), onsets.end(), t - kSnapSeconds);
        if (near != onsets.end() && std::fabs(*near - t) <= kSnapSeconds) t = *near;
        if (!track.seconds.empty() && t <= track.seconds.back()) continue;
        track.seconds.push_back(t);
        accent.push_back(all[i]);
    }
    int phase = 0;
    const bool triple =
        level.bar_repeat[3] > std::max(level.bar_repeat[2], level.bar_repeat[4]) + kTripleMargin;
    choose_meter(accent, triple, track.meter, phase);
    // The beats before the first bar start make bar 1 of their own.
    const int shift = phase == 0 ? 0 : track.meter - phase;
    for (std::size_t i = 0; i < track.seconds.size(); ++i) {
        const int k = static_cast<int>(i) + shift;
        track.bar.push_back(k / track.meter + 1);
        track.beat.push_back(k % track.meter + 1);
    }
    track.tempo_bpm = held_tempo(track.seconds, path);
    return track;
}
