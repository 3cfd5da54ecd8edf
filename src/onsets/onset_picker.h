// Peaks of the onset strength, taken one hop at a time in order: a hop is an onset when its
// strength is the largest within kPeakSpan either side, lies above the mean of its
// surroundings by a margin, and comes at least kShortestGap after the onset before.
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

    // The strength and the loudness of the next hop.
    void add(float strength, float loudness);
    // Decides the last hops (the hops after the end count as 0).
    void finish();

    const std::vector<OnsetPeak>& peaks() const { return peaks_; }

private:
    void decide(std::uint64_t hop);
    float at(std::uint64_t hop) const;
    float loudness_at(std::uint64_t hop) const;
    float rise_at(std::uint64_t hop) const;

    int peak_before_, peak_after_;  // hops of the local maximum's span
    int mean_before_, mean_after_;  // hops of the mean's span
    std::uint64_t gap_;             // hops from one onset to the next, at least
    int rise_span_;                 // hops either side of the hit its loudness rise spans
    int lead_;                      // hops a decision waits for
    std::vector<float> ring_;       // the last hops' strengths, by hop modulo its size
    std::vector<float> loudness_;   // the same hops' loudness
    std::uint64_t added_ = 0;       // hops added
    bool finished_ = false;
    std::vector<OnsetPeak> peaks_;
};
