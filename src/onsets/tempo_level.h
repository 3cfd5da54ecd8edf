// The metrical level of a tempo path. Every level of a meter is periodic, so a path may follow
// the beat's half, its double or a third of it. Of the path scaled by 1/3 .. 3, the level
// chosen is the one whose beats repeat in the onset strength (the comb), whose bar of 2, 3 or
// 4 of them the low band repeats (kicks and bass notes repeat by the bar), whose beats stand
// out over what lies between them, and that most listeners tap (the prior).
#pragma once

#include <vector>

#include "tempo.h"

struct TempoLevel {
    double ratio = 1.0;  // 1/3, 1/2, 2/3, 3/4, 1, 4/3, 3/2, 2 or 3
    // How much the low band repeats over 2, 3 and 4 beats of that level (at 2 .. 4), -1 .. 1.
    double bar_repeat[5] = {0, 0, 0, 0, 0};
};

// The ratio that turns `path` into the beat's tempo,
// from the onset strength `pulse`, the low band's rise `low` and the accents `accent` (the
// strength with the low band weighted more), a value every `hop_seconds` each.
TempoLevel tempo_level(const std::vector<float>& pulse, const std::vector<float>& low,
                       double hop_seconds, const TempoPath& path, const std::vector<float>& accent);
