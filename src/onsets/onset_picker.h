// Peaks of the onset strength, taken one hop at a time in order: a hop is an onset when its
// strength is the largest within kPeakSpan either side, lies above the mean of its
// surroundings by a margin, and comes at least kShortestGap after the onset before. A hop
// whose rise is mostly in the upper bands (an attack: a tom of a fill, a hat) soon after an
// onset at least as strong is measured against its surroundings with the louder hits near
// counted as no louder than half its own strength, so a soft hit close after a loud one is
// found; a hop whose rise is almost all
// in the low bands and comes within kBodyGap of the onset before, the low loudness not far
// above what it was there, is the body of that hit.
#pragma once

#include <cstdint>
#include <vector>

struct OnsetPeak {
    std::uint64_t hop = 0;
    float strength = 0.0f;  // the onset strength at the hop
    // How much the loudness rises over the hit: the log of the most after it over the least
    // before it (kRiseSpan either side); 1 from nothing, 0 when it does not rise.
    float rise = 0.0f;
};

class OnsetPicker {
public:
    // `hop_seconds`: the time between two hops.
    explicit OnsetPicker(double hop_seconds);

    // The strength, the loudness and the upper bands' share of the strength (0 to 1) of the
    // next hop.
    void add(float strength, float loudness, float upper_share);
    // Decides the last hops (the hops after the end count as 0).
    void finish();

    const std::vector<OnsetPeak>& peaks() const { return peaks_; }

private:
    void decide(std::uint64_t hop);
    float at(std::uint64_t hop) const;
    float loudness_at(std::uint64_t hop) const;
    float rise_at(std::uint64_t hop) const;
    bool above_surroundings(std::uint64_t hop, float value) const;
    bool after_a_louder_onset(std::uint64_t hop, float value) const;
    float loudest_from(std::uint64_t hop) const;
    bool body_of_onset_before(std::uint64_t hop) const;

    int peak_before_, peak_after_;  // hops of the local maximum's span
    int mean_before_, mean_after_;  // hops of the mean's span
    std::uint64_t gap_;             // hops from one onset to the next, at least
    int rise_span_;                 // hops either side of the hit its loudness rise spans
    std::uint64_t body_gap_;        // hops after an onset its body may rise in
    std::uint64_t after_loud_;      // hops after a loud onset a soft attack is looked for
    int lead_;                      // hops a decision waits for
    std::vector<float> ring_;       // the last hops' strengths, by hop modulo its size
    std::vector<float> loudness_;   // the same hops' loudness
    std::vector<float> upper_;      // and the upper bands' share
    std::uint64_t added_ = 0;       // hops added
    bool finished_ = false;
    std::vector<OnsetPeak> peaks_;
};
