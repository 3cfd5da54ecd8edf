#include "analysis.h"

#include <algorithm>
#include <vector>

#include "INOUT.h"
#include "fft_plan.h"
#include "frame_clock.h"
#include "spectrum_scale_fast.h"

namespace {

// Label, tab, the band values, line end: one record line, one write.
bool write_record(DataFile& out, std::uint64_t label, const std::int32_t* values, int count) {
    fileout(out, static_cast<double>(label), kNumber);
    fileout(out, 0.0, kTab);
    for (int band = 0; band < count; ++band) fileout(out, values[band], kNumber);
    return fileout(out, 0.0, kLineEnd);
}

}  // namespace

bool analyse_recording(WaveReader& reader, const RunSettings& settings, DataFile& out,
                       BandState& bands, const ProgressFn& progress) {
    const std::uint64_t block_bytes = reader.format().frame_bytes() * kBlockLength;
    const std::uint64_t total_blocks =
        reader.data_bytes() / block_bytes + (reader.data_bytes() % block_bytes != 0 ? 1 : 0);
    const FrameClock clock = settings.clock(reader.format().sample_rate);
    const int band_count = settings.band_count();

    std::vector<double> sampleBlock(kBlockLength), fftReal(kBlockLength), fftImag(kBlockLength),
        spectrum(kBlockLength, 0.0);
    std::int32_t values[kMaxBands];
    std::uint64_t oldtim = 0;

    const FftPlan plan(kBlockLength);
    for (std::uint64_t n = 0; n < total_blocks; ++n) {
        const std::size_t got = reader.read(sampleBlock.data(), kBlockLength);
        if (reader.failed()) return false;
        std::fill(sampleBlock.begin() + static_cast<std::ptrdiff_t>(got), sampleBlock.end(), 0.0);

        const std::uint64_t tim = clock.frames_in(std::uint64_t(kBlockLength) * (n + 1));

        // Every frame that ends within this block gets a line carrying the previous block's
        // spectrum; below about 25.6 kHz one block can span several frames.
        for (std::uint64_t label = oldtim + 1; label <= tim; ++label) {
            band_values(spectrum.data(), settings.bins, settings.Delay, bands, values);
            if (!write_record(out, label, values, band_count)) return false;
        }

        // This block's spectrum is read only if the next block starts a new frame; otherwise
        // the next block's spectrum replaces it unread, and the transform is skipped.
        const bool needed =
            n + 1 < total_blocks && clock.frames_in(std::uint64_t(kBlockLength) * (n + 2)) != tim;
        if (needed) {
            plan.forward_real(sampleBlock.data(), fftReal.data(), fftImag.data());
            scale_spectrum_fast(fftReal.data(), fftImag.data(), settings.mode, spectrum.data());
        }
        oldtim = tim;
        if (progress && (n % kProgressEvery == 0 || n + 1 == total_blocks))
            progress(n + 1, total_blocks);
    }
    return true;
}
