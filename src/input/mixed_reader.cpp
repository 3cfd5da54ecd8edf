/*
 * Mixes an inner reader's interleaved channels down to one value per frame, in pieces that keep
 * the buffer small.
 */
#include "mixed_reader.h"

#include <algorithm>

namespace {

constexpr std::size_t kFramesPerRead = 4096;

double value(const double* p) { return *p; }

}  // namespace

std::size_t MixedReader::deliver(double* out, std::size_t count) {
    // Without a destination nothing needs mixing.
    if (out == nullptr) return inner_.skip(count);
    const unsigned values = std::max(1u, inner_.values_per_frame());
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want = std::min(kFramesPerRead, count - done);
        frames_.resize(want * values);
        const std::size_t got = inner_.read(frames_.data(), want);
        mix_down<double, value>(frames_.data(), got, values, 1, out + done);
        done += got;
        // A short read means the inner reader has no more to give now.
        if (got < want) break;
    }
    return done;
}

std::unique_ptr<SampleReader> MixedReader::clone() const {
    // The copy owns its inner reader, even if this one only borrows.
    std::unique_ptr<SampleReader> copy = inner_.clone();
    if (!copy) return nullptr;
    return std::make_unique<MixedReader>(std::move(copy));
}
