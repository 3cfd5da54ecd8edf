// The onset strength of a recording, one value per window of onset_novelty.h, decided
// relative to the recording itself: each band's power is compressed by a logarithm whose
// knee lies a fixed distance below the loudest window near it (so a recording 40 dB
// quieter gives the same strengths), and the strength is the weighted sum of the bands'
// rises over the most of the windows before, the upper bands weighted more, so that a
// soft hi-hat stands out of a held chord as a kick does. Beside it, the share of the
// strength the bands from about 500 Hz up give: a hit's attack rises there too, while the
// body of a kick that swells after its click rises in the low bands alone. Where even the loudest
// window near is about as quiet as the last bits of a 16-bit recording (digital silence, noise at
// -90 dBFS) there is no strength at all.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "onset_novelty.h"

class OnsetFlux {
public:
    // Windows `hop_seconds` apart, summed into `bands`.
    OnsetFlux(const OnsetBands& bands, double hop_seconds);

    // The next window's row (OnsetNovelty::width() values). Returns true when it makes the
    // strength of hop ready() - 1 known.
    bool add(const float* row);
    // Makes the strengths of the last hops known (the windows after the end count as
    // silent).
    void finish();

    // Hops whose strength is known, from hop 0 on.
    std::uint64_t ready() const { return strengths_.size(); }
    // The strength and the loudness below kBeatHz (the power's square root, 1 a full-scale
    // sine) of every hop known.
    const std::vector<float>& strengths() const { return strengths_; }
    float loudness(std::uint64_t hop) const { return loudness_[hop]; }
    const std::vector<float>& loudness() const { return loudness_; }
    // The share of hop's strength from the upper bands, 0 to 1 (0 without strength).
    float upper_share(std::uint64_t hop) const { return upper_share_[hop]; }
    // The sharpness of part p of a hop (OnsetNovelty::next); 0 for hops no longer held.
    float part(std::uint64_t hop, unsigned p) const;

private:
    void decide();
    const float* held(std::uint64_t hop) const;

    const OnsetBands& bands_;
    std::uint64_t ahead_;  // hops the level looks ahead
    std::uint64_t back_;   // and back
    std::size_t width_;
    std::vector<float> ring_;  // the last rows, by hop modulo ring_hops_
    std::uint64_t ring_hops_ = 1;
    std::uint64_t added_ = 0;
    std::deque<std::pair<std::uint64_t, float>> loudest_;  // falling totals, for the level
    std::vector<float> strengths_, loudness_, upper_share_;
    std::vector<float> most_;  // per band, the most of the windows before
    std::size_t upper_from_;   // the first of the upper bands
};
