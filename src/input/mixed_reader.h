// A reader of every channel (ChannelPick::All) mixed down to one, sample for sample as a
// reader that mixes them itself delivers them (sample_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sample_reader.h"

class MixedReader : public SampleReader {
public:
    // Reads through `inner`, which stays the caller's.
    explicit MixedReader(SampleReader& inner) : inner_(inner) {}
    // Reads through `owned`.
    explicit MixedReader(std::unique_ptr<SampleReader> owned)
        : owned_(std::move(owned)), inner_(*owned_) {}

    std::uint32_t sample_rate() const override { return inner_.sample_rate(); }
    std::uint64_t sample_frames() const override { return inner_.sample_frames(); }
    std::uint64_t frames_begun() const override { return inner_.frames_begun(); }
    unsigned channels() const override { return inner_.channels(); }
    const ReadReport& report() const override { return inner_.report(); }
    bool seek_frame(std::uint64_t frame) override { return inner_.seek_frame(frame); }
    bool decoded_in_order() const override { return inner_.decoded_in_order(); }
    std::unique_ptr<SampleReader> clone() const override;

private:
    std::size_t deliver(double* out, std::size_t count) override;

    std::unique_ptr<SampleReader> owned_;
    SampleReader& inner_;
    std::vector<double> frames_;
};
