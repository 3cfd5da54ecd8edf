#include "song_reader.h"

#include <algorithm>
#include <utility>

#include "interruption.h"
#include "ogg_ending.h"
#include "sample_rules.h"
#include "ffmpeg_decoder.h"

namespace {

// The decoded length may differ this much from a lossy file's declared length before a
// warning shows: one part in kDeclaredLengthSlack, or kDeclaredFramesSlack frames (a
// container's length may count the encoder's delay and padding, which the decoding drops).
constexpr std::uint64_t kDeclaredLengthSlack = 100;
constexpr std::uint64_t kDeclaredFramesSlack = 4096;

// The problem of a decoder that could not open, in plain words where its cause is known.
ReadProblem open_problem(const FfmpegDecoder& decoder) {
    switch (decoder.cause()) {
        case FfmpegDecoder::Cause::NotSong: return {ReadFault::NotSong};
        case FfmpegDecoder::Cause::NoSoundTrack: return {ReadFault::NoSoundTrack};
        case FfmpegDecoder::Cause::NoDecoder: return {ReadFault::NoDecoder, decoder.failure()};
        case FfmpegDecoder::Cause::Undecodable: return {ReadFault::NoSoundDecodes};
        case FfmpegDecoder::Cause::ReadError: return {ReadFault::HeaderReadError};
        default: return {ReadFault::Undecodable, decoder.failure()};
    }
}

// The problem of a decoding that failed after `decoded` sample frames.
ReadProblem decoding_problem(const FfmpegDecoder& decoder, std::uint64_t decoded) {
    if (decoder.cause() != FfmpegDecoder::Cause::Undecodable) {
        return {ReadFault::Damaged, decoder.failure()};
    }
    if (decoded == 0) return {ReadFault::NoSoundDecodes};
    return {ReadFault::StopsDecoding, "", 0, decoded};
}

}  // namespace

SongReader::SongReader() = default;

SongReader::~SongReader() {
    if (feed_ && place_ != kNoPlace) feed_->leave(place_);
}

bool SongReader::refuse(ReadProblem problem) {
    if (feed_ && place_ != kNoPlace) feed_->leave(place_);
    feed_.reset();
    block_.reset();
    return report_.refuse(std::move(problem));
}

bool SongReader::open(std::unique_ptr<ByteSource> source, const std::string& name) {
    feed_.reset();
    report_ = ReadReport(name);
    frames_ = 0;
    if (!source) return refuse({ReadFault::CannotOpen});
    if (!count_frames(*source)) return false;
    feed_ = SongFeed::start(std::move(source), frames_, pick_);
    if (!feed_) return refuse({ReadFault::Undecodable, "a read error"});
    return true;
}

// The whole file once: its rate and channels, its decoded length, and any damage, before a
// record is written.
bool SongReader::count_frames(ByteSource& source) {
    FfmpegDecoder decoder(source);
    if (!decoder.opened()) return refuse(open_problem(decoder));
    if (!usable_sample_rate(decoder.sample_rate())) {
        return refuse({ReadFault::LowSampleRate, std::to_string(decoder.sample_rate())});
    }
    if (decoder.channels() < 1) return refuse({ReadFault::NoChannels});
    sample_rate_ = std::uint32_t(decoder.sample_rate());
    channels_ = unsigned(decoder.channels());
    const std::size_t block = decoder.block_frames();
    std::uint64_t length = 0;
    for (std::size_t got = block; got == block;) {
        if (const int signal = interruption()) {
            return refuse({ReadFault::Interrupted, signal_name(signal)});
        }
        got = decoder.decode_block(nullptr);
        length += got;
    }
    frames_ = length;
    if (!decoder.change().empty()) {
        return refuse({ReadFault::FormatChange, decoder.change(), 0, length});
    }
    if (decoder.failed()) {
        // Standard input cut short: what arrived is the song.
        if (!source.stream() || length == 0 || source.failed()) {
            return refuse(decoding_problem(decoder, length));
        }
        report_.warn({ReadFault::CutStream, decoder.failure(), 0, length});
        return true;
    }
    // An Ogg file cut short declares no length of its own: its pages tell.
    const std::string cut = source.stream() ? std::string() : ogg_cut_short(source);
    if (!cut.empty()) {
        report_.warn({ReadFault::CutStream, cut, 0, length});
        return true;
    }
    return verify_length(decoder.declared_frames(), decoder.declares_exactly());
}

// A FLAC file declares its exact length: fewer frames decoded means lost frames. Other
// formats may declare an estimate; a length far from it is a warning.
bool SongReader::verify_length(std::uint64_t declared, bool exact) {
    if (declared == 0 || declared == frames_) return true;
    if (exact && frames_ < declared) return refuse({ReadFault::LostFrames, "", declared, frames_});
    const std::uint64_t apart = declared > frames_ ? declared - frames_ : frames_ - declared;
    if (apart > std::max(declared / kDeclaredLengthSlack, kDeclaredFramesSlack)) {
        report_.warn({ReadFault::LengthOffDeclared, "", declared, frames_});
    }
    return true;
}

// The reader's place in the feed, from its first seek or read on.
void SongReader::take_place() {
    if (place_ == kNoPlace) {
        place_ = feed_->join(position_);
    } else {
        feed_->move(place_, position_);
    }
}

// Block `index` of the feed or, when the feed no longer keeps it, of the first successor that
// does: the newest successor starts from the first sample frame.
bool SongReader::fetch(std::uint64_t index) {
    block_ = feed_->block(index);
    while (!block_ && !feed_->failed()) {
        std::shared_ptr<SongFeed> next = feed_->successor();
        if (!next) return false;
        feed_->leave(place_);
        feed_ = std::move(next);
        place_ = feed_->join(position_);
        block_ = feed_->block(index);
    }
    block_index_ = index;
    return block_ != nullptr;
}

std::size_t SongReader::deliver(double* out, std::size_t count) {
    if (!feed_ || failed()) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - position_));
    if (count == 0) return 0;
    const std::uint64_t size = feed_->block_frames();
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t index = position_ / size;
        if (!block_ || block_index_ != index) {
            take_place();
            if (!fetch(index)) {
                report_.fail({ReadFault::DataReadError});
                break;
            }
        }
        const std::size_t values = feed_->values_per_frame();
        const std::size_t offset = std::size_t(position_ - index * size);
        const std::size_t n = std::min(count - done, block_->size() / values - offset);
        if (out) std::copy_n(block_->data() + offset * values, n * values, out + done * values);
        position_ += n;
        done += n;
    }
    return done;
}

bool SongReader::seek_frame(std::uint64_t frame) {
    if (!feed_ || failed()) return false;
    if (frame > frames_) {
        report_.fail({ReadFault::DataReadError});
        return false;
    }
    position_ = frame;
    take_place();
    return true;
}

std::unique_ptr<SampleReader> SongReader::clone() const {
    if (!feed_ || failed()) return nullptr;
    auto copy = std::make_unique<SongReader>();
    copy->pick_ = pick_;
    copy->feed_ = feed_;
    copy->report_ = report_;
    copy->report_.clear();
    copy->sample_rate_ = sample_rate_;
    copy->channels_ = channels_;
    copy->frames_ = frames_;
    return copy;
}
