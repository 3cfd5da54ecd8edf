// The tempo of a list of onsets: the histogram of the time between every two onsets less than
// a few seconds apart (weighted by both strengths), searched by a comb over 60 .. 200 bpm; of
// a tempo and its double the faster is taken when the onsets between its slower beats are
// about as strong as those on them.
#pragma once

#include <vector>

constexpr double kSlowestBpm = 60.0;
constexpr double kFastestBpm = 200.0;
// Onsets a tempo needs at least: two bars of quarters.
constexpr unsigned kFewestOnsets = 8;

// Beats per minute from onset times (seconds, rising) and strengths; 0 when there are fewer
// than kFewestOnsets onsets or no beat at all.
double estimate_tempo(const std::vector<double>& seconds, const std::vector<double>& strengths);
