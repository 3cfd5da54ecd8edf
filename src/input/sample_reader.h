// What the analysis loops read: the recording's sample frames on the 16-bit scale, mixed down
// to one channel or the channels picked (sample_rules.h), from the WAVE reader or, in builds
// with FFmpeg's libraries, from a compressed song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "read_report.h"
#include "sample_rules.h"

class SampleReader {
public:
    virtual ~SampleReader() = default;

    virtual std::uint32_t sample_rate() const = 0;
    // Whole sample frames in the recording.
    virtual std::uint64_t sample_frames() const = 0;
    // Sample frames the data begins: sample_frames(), and one more for a partial last frame.
    virtual std::uint64_t frames_begun() const { return sample_frames(); }

    // What went wrong, as a value, and the console lines that say it.
    virtual const ReadReport& report() const = 0;
    const ReadProblem& problem() const { return report().problem(); }
    // "Warning: ..." when the file is damaged but usable, else empty.
    const std::string& warning() const { return report().warning(); }
    // The console line of the failure ("Error: ...", or the fixed texts), else empty.
    const std::string& error() const { return report().error(); }
    bool failed() const { return report().failed(); }

    // The recording's channels (0 when it cannot be read).
    virtual unsigned channels() const = 0;
    // The channels delivered, given before the reader opens its recording (open_recording);
    // a copy delivers the same.
    void pick_channels(ChannelPick pick) { pick_ = pick; }
    ChannelPick pick() const { return pick_; }
    // Values per delivered sample frame: 1, or channels() for ChannelPick::All.
    unsigned values_per_frame() const { return pick_.values_per_frame(channels()); }

    // Delivers up to `count` of the next sample frames into out, each as pick() says
    // (values_per_frame() values; by default the mean of its channels) on the 16-bit scale. Returns
    // the number delivered: fewer than asked only at the end of the data or on a read error (then
    // failed() is true).
    std::size_t read(double* out, std::size_t count) { return deliver(out, count); }
    // Passes over up to `count` sample frames as read would, without delivering them.
    std::size_t skip(std::size_t count) { return deliver(nullptr, count); }
    // Moves to sample frame `frame` (at most sample_frames()); false on a failure.
    virtual bool seek_frame(std::uint64_t frame) = 0;

    // True when the samples come from one decoding in order, shared with the copies (a
    // compressed song): the decoding is the work, and more threads would only wait for it.
    virtual bool decoded_in_order() const { return false; }

    // A reader of the same samples with a source of its own, at the first sample frame, for
    // another thread; null when the source cannot be opened again or has changed.
    virtual std::unique_ptr<SampleReader> clone() const = 0;

protected:
    ChannelPick pick_;

    // Reads into out as read() does or, when out is null, passes over the frames as skip().
    virtual std::size_t deliver(double* out, std::size_t count) = 0;
};
