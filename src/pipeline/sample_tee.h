// A reader over another that hands every sample frame of the recording to a consumer, once
// and in order, as the reads through it pass: the frames it delivers, the frames it passes
// over (read, not skipped), the frames a seek forward leaves out (read before the next
// delivery), and at finish() those after the last read. It delivers the channels the reader
// picked; the consumer gets each frame mixed down to one value, as MixedReader mixes it. So a
// second pass over the samples takes them from the first pass's reads. It has no copies: the
// reads through it come from one thread in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sample_reader.h"

class SampleTee : public SampleReader {
public:
    using Consumer = std::function<void(const double* samples, std::size_t count)>;

    SampleTee(SampleReader& reader, Consumer consumer);

    std::uint32_t sample_rate() const override { return reader_.sample_rate(); }
    std::uint64_t sample_frames() const override { return reader_.sample_frames(); }
    std::uint64_t frames_begun() const override { return reader_.frames_begun(); }
    unsigned channels() const override { return reader_.channels(); }
    const ReadReport& report() const override { return reader_.report(); }
    bool seek_frame(std::uint64_t frame) override;
    bool decoded_in_order() const override { return reader_.decoded_in_order(); }
    // None: a copy's reads would come out of order.
    std::unique_ptr<SampleReader> clone() const override { return nullptr; }

    // Reads and hands on the frames not handed yet; false when a read fails.
    bool finish();
    // Frames handed so far, from the first.
    std::uint64_t handed() const { return handed_; }

protected:
    std::size_t deliver(double* out, std::size_t count) override;

private:
    void hand(const double* samples, std::size_t count);
    bool hand_up_to(std::uint64_t end);

    SampleReader& reader_;
    Consumer consumer_;
    std::uint64_t at_ = 0;      // the frame the next read delivers
    std::uint64_t handed_ = 0;  // frames 0 .. handed_ - 1 went to the consumer
    unsigned values_;           // per frame delivered
    std::vector<double> scratch_, mixed_;
};
