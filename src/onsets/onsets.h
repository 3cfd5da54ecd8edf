// The onsets of a recording and its tempo: the bands of its short-time spectrum
// (onset_novelty.h) computed by worker threads in chunks of hops, the onset strength from
// them in order (onset_flux.h), its peaks picked (onset_picker.h), each onset placed where
// its sound begins and in the video frame that holds its time; the beats, bars and tempo
// from the strength (beats.h). One pass at a hop of its own, whatever the run's levels, frame rate
// and threads: only the frames depend on the frame rate. Memory use grows with the recording's
// length by one strength per hop (172 a second) besides the list of onsets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "beats.h"
#include "frame_clock.h"
#include "onset_picker.h"
#include "wave_reader.h"

struct Onset {
    std::uint64_t sample = 0;  // the sample frame where the onset lies
    std::uint64_t frame = 1;   // the video frame that holds `seconds`, counting from 1
    double seconds = 0.0;      // sample / sample rate to the millisecond
    double strength = 0.0;     // 0 .. 1, the strongest onset of the recording 1
};

// A beat at its time on the run's frame clock.
struct Beat {
    std::uint64_t frame = 1;  // the video frame that holds `seconds`
    double seconds = 0.0;     // to the millisecond
    int bar = 1;              // from 1
    int beat = 1;             // in the bar, from 1
};

struct OnsetReport {
    std::vector<Onset> onsets;  // in time order
    double tempo_bpm = 0.0;     // the beats' tempo that holds longest; 0 without a beat
    std::vector<Beat> beats;    // in time order; none without a beat
    int meter = 0;              // beats to the bar; 0 without a beat
};

// The onset of the peak at `hop`, from the sharpness of the parts of the hops around it
// (`part(hop, p)`, onset_novelty.h): the start of the part where the sound rises most, or
// half a hop before the window's centre when no part rises clearly. No later than the
// recording's last sample.
std::uint64_t onset_sample(std::uint64_t hop, std::uint32_t hop_samples,
                           const std::function<float(std::int64_t, unsigned)>& part,
                           std::uint64_t samples);

// An onset at `sample` on `clock`: its time to the millisecond, and the frame that holds
// that time as the data file counts frames.
Onset onset_at(std::uint64_t sample, const FrameClock& clock);

// The report of the peaks of a run, in order: peak i's onset at samples[i], its strength
// against the strongest peak's; the beats of `track` on the clock, and its tempo and meter.
OnsetReport onset_report(const std::vector<OnsetPeak>& peaks,
                         const std::vector<std::uint64_t>& samples, const FrameClock& clock);
void add_beats(const BeatTrack& track, const FrameClock& clock, OnsetReport& report);

// Finds the onsets of the whole recording, on `threads` threads (at least 1; fewer when the
// recording cannot be opened again), `chunk_hops` hops per chunk of work. The first thread
// reads through `reader`, which ends anywhere. `hops_done`, when given, is called once every
// hop is known, before the onsets are placed and the beats tracked. Returns false with the
// failure's console line in `error` when a read fails.
bool find_onsets(SampleReader& reader, const FrameClock& clock, unsigned threads,
                 std::uint32_t chunk_hops, OnsetReport& report, std::string& error,
                 const std::function<void()>& hops_done = nullptr);

// The onsets of a recording whose sample frames come to it in order, from the first to the
// last (from the reads of another pass: sample_tee.h): the report find_onsets gives.
class OnsetFeed {
public:
    OnsetFeed(std::uint32_t sample_rate, std::uint64_t samples);
    ~OnsetFeed();
    OnsetFeed(const OnsetFeed&) = delete;
    OnsetFeed& operator=(const OnsetFeed&) = delete;

    // Takes the next `count` sample frames.
    void take(const double* samples, std::size_t count);
    // The report once every frame was taken; the beats tracked on `threads` threads.
    OnsetReport finish(const FrameClock& clock, unsigned threads);

private:
    struct State;
    std::unique_ptr<State> state_;
};
