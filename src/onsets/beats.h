// The beats of a recording from its onset strength (onset_flux.h): the tempo at each stretch
// from the periodicity of the strength, the level most listeners tap (a prior on the tempo,
// and the faster level where the slower one's beats are evenly split); the beats placed by
// dynamic programming on that tempo (each beat where the strength is high, the beats about a
// period apart); the meter (2, 3 or 4 beats to the bar) and the bar starts from the accents
// of the low band (kicks, bass notes) on the beats. The same whatever the frame rate and the
// threads: it sees only the strengths.
#pragma once

#include <cstdint>
#include <vector>

struct BeatTrack {
    std::vector<double> seconds;  // each beat's time, rising
    std::vector<int> bar;         // its bar, from 1
    std::vector<int> beat;        // its place in the bar, from 1
    double tempo_bpm = 0.0;       // the tempo that holds longest; 0 without a beat
    int meter = 0;                // beats to the bar; 0 without a beat
};

// Onsets a beat needs at least: two bars of quarters.
constexpr unsigned kFewestOnsets = 8;

// The beats from the onset strength and the loudness below kBeatHz of every hop,
// `hop_seconds` apart, and the times of the onsets found (a beat near an onset takes its
// time). No beats when there are fewer than kFewestOnsets onsets or no steady pulse. The tempo
// is found on up to `threads` threads, the same on any number.
BeatTrack track_beats(const std::vector<float>& strength, const std::vector<float>& loudness,
                      double hop_seconds, const std::vector<double>& onsets, unsigned threads = 1);
