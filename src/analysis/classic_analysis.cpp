#include "classic_analysis.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "fft_plan.h"
#include "frame_clock.h"
#include "spectrum_scale_fast.h"

namespace {

// Blocks and the records written while they are read.
class BlockFrames {
public:
    BlockFrames(const FrameClock& clock, std::uint64_t blocks) : clock_(clock), blocks_(blocks) {}

    std::uint64_t blocks() const { return blocks_; }
    // The frame number of block n: the whole frames up to the end of the block.
    std::uint64_t frame_of(std::uint64_t n) const {
        return clock_.frames_in(std::uint64_t(kBlockLength) * (n + 1));
    }
    // Records in all: the frame number of the last block.
    std::uint64_t records() const { return blocks_ == 0 ? 0 : frame_of(blocks_ - 1); }
    // The block during which record f is written: the first whose frame number reaches f
    // (0 for f = 0); f at most records().
    std::uint64_t writing_block(std::uint64_t f) const {
        std::uint64_t low = 0, high = blocks_ - 1;
        while (low < high) {
            const std::uint64_t mid = low + (high - low) / 2;
            if (frame_of(mid) >= f)
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }

private:
    FrameClock clock_;
    std::uint64_t blocks_;
};

// One worker's records: band averages of the spectrum each record carries.
class ClassicProducer : public RecordProducer {
public:
    ClassicProducer(SampleReader& reader, std::unique_ptr<SampleReader> copy,
                    const BlockFrames& frames, const FftPlan& plan, const RunSettings& settings)
        : copy_(std::move(copy)),
          reader_(copy_ ? *copy_ : reader),
          frames_(frames),
          plan_(plan),
          settings_(settings),
          width_(static_cast<std::uint32_t>(settings.band_count())),
          sampleBlock(kBlockLength),
          fftReal(kBlockLength),
          fftImag(kBlockLength),
          spectrum(kBlockLength, 0.0) {}

    // Records first + 1 .. first + count (the pipeline counts records from 0, labels from 1).
    std::uint32_t produce(std::uint64_t first, std::uint32_t count, float* rows) override {
        std::uint64_t f = first + 1;
        const std::uint64_t last = first + count;
        // Every block from the one that wrote record f - 1 is read, so a record comes out only
        // when every block before its own reads, whichever chunk it falls in; records written
        // in the same block as f - 1 carry the block before it.
        const std::uint64_t k = frames_.writing_block(f);
        const std::uint64_t n0 = std::min(frames_.writing_block(f - 1), k > 0 ? k - 1 : 0);
        if (k == 0) std::fill(spectrum.begin(), spectrum.end(), 0.0);
        if (!reader_.seek_frame(std::min(n0 * kBlockLength, reader_.sample_frames()))) {
            error_ = reader_.error();
            return 0;
        }
        for (std::uint64_t n = n0;; ++n) {
            const std::uint64_t frame = frames_.frame_of(n);
            // Block n is transformed when a record of this chunk is written in block n + 1.
            const std::uint64_t next = n + 1 < frames_.blocks() ? frames_.frame_of(n + 1) : frame;
            const bool carried = frame < last && next > frame && next >= f;
            const std::size_t got = carried ? reader_.read(sampleBlock.data(), kBlockLength)
                                            : reader_.skip(kBlockLength);
            if (reader_.failed()) {
                error_ = reader_.error();
                return static_cast<std::uint32_t>(f - 1 - first);
            }
            for (; f <= last && f <= frame; ++f) {
                band_averages(spectrum.data(), settings_.bins, rows);
                rows += width_;
            }
            if (f > last) return count;
            if (carried) {
                std::fill(sampleBlock.begin() + static_cast<std::ptrdiff_t>(got), sampleBlock.end(),
                          0.0);
                plan_.forward_real(sampleBlock.data(), fftReal.data(), fftImag.data());
                scale_spectrum_fast(fftReal.data(), fftImag.data(), settings_.mode,
                                    spectrum.data());
            }
        }
    }

    std::string error() const override { return error_; }

private:
    std::unique_ptr<SampleReader> copy_;  // this producer's own reader; null: it reads `reader`
    SampleReader& reader_;
    const BlockFrames& frames_;
    const FftPlan& plan_;
    const RunSettings& settings_;
    const std::uint32_t width_;
    // sampleBlock, fftReal, fftImag and spectrum keep the names of the original loop's arrays.
    std::vector<double> sampleBlock, fftReal, fftImag, spectrum;
    std::string error_;
};

}  // namespace

bool analyse_recording(SampleReader& reader, const RunSettings& settings, DataFile& out,
                       BandState& bands, std::string& error, const AnalysisOptions& options,
                       const ProgressFn& progress) {
    error.clear();
    // A partial last sample frame begins a block of its own.
    const std::uint64_t begun = reader.frames_begun();
    const std::uint64_t total_blocks = begun / kBlockLength + (begun % kBlockLength != 0 ? 1 : 0);
    const FrameClock clock = settings.clock(reader.sample_rate());
    const BlockFrames frames(clock, total_blocks);
    // The header's frame count, and at most one record more: the padded last block may reach
    // into one frame past the audio, never further.
    const std::uint64_t records =
        std::min(frames.records(), clock.frames_in(reader.sample_frames()) + 1);

    const FftPlan plan(kBlockLength);
    ReaderRun run;
    run.records = records;
    run.threads = analysis_threads(options, total_blocks);
    // The blocks after the last record's are read too: a read error anywhere fails the run.
    const std::uint64_t tail = records == 0 ? 0 : frames.writing_block(records) + 1;
    if (tail < total_blocks) run.rest_from = std::min(tail * kBlockLength, reader.sample_frames());
    return write_records(
        out, RowLayout{settings.band_count()}, settings.Delay, bands, reader, run,
        [&](SampleReader& original, std::unique_ptr<SampleReader> copy) {
            return std::make_unique<ClassicProducer>(original, std::move(copy), frames, plan,
                                                     settings);
        },
        options, error, progress);
}
