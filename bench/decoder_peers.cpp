// libsndfile against FFmpeg's libraries (libavformat, libavcodec, libswresample) on one song:
// each decodes it to interleaved floats, timed, and both are compared with the floats of
// `ffmpeg -i SONG -f f32le -` (the file REFERENCE): frames, the lag of the best match
// (positive: the decoder starts later into the song) and the largest difference after it, on
// the 16-bit scale.
// Built and run by decoders.sh (g++ with pkg-config's flags of sndfile and the four FFmpeg
// libraries): decoder_peers SONG REFERENCE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Decoded {
    std::vector<float> samples;  // interleaved
    int channels = 0;
    double seconds = 0;
    bool ok = false;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Decoded with_sndfile(const char* path) {
    Decoded d;
    const auto start = std::chrono::steady_clock::now();
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return d;
    d.channels = info.channels;
    std::vector<float> block(4096 * std::size_t(info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) {
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    d.ok = sf_error(file) == SF_ERR_NO_ERROR;
    sf_close(file);
    d.seconds = since(start);
    return d;
}

// Appends a frame's samples, converted to interleaved floats.
void convert(SwrContext* swr, const AVFrame* frame, int channels, Decoded& d) {
    const int most = swr_get_out_samples(swr, frame ? frame->nb_samples : 0);
    if (most <= 0) return;
    std::vector<float> out(std::size_t(most) * std::size_t(channels));
    auto* into = reinterpret_cast<std::uint8_t*>(out.data());
    const int got = swr_convert(
        swr, &into, most, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
        frame ? frame->nb_samples : 0);
    if (got > 0) d.samples.insert(d.samples.end(), out.begin(), out.begin() + got * channels);
}

Decoded with_ffmpeg_libraries(const char* path) {
    Decoded d;
    const auto start = std::chrono::steady_clock::now();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return d;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    avcodec_open2(context, codec, nullptr);
    d.channels = context->ch_layout.nb_channels;
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &context->ch_layout, AV_SAMPLE_FMT_FLT, context->sample_rate,
                        &context->ch_layout, context->sample_fmt, context->sample_rate, 0, nullptr);
    swr_init(swr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) convert(swr, frame, d.channels, d);
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    convert(swr, nullptr, d.channels, d);
    d.ok = true;
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    d.seconds = since(start);
    return d;
}

// The lag of the best match with the reference over its first second, and the largest
// difference of the first channel after it, on the 16-bit scale.
void compare(const char* name, const Decoded& d, const std::vector<float>& ref, int channels) {
    const long frames = long(d.samples.size()) / std::max(1, d.channels);
    const long ref_frames = long(ref.size()) / channels;
    long best_lag = 0;
    double best = 1e300;
    for (long lag = -2048; lag <= 2048; ++lag) {
        double sum = 0;
        for (long i = 4096; i < 4096 + 44100 && i < frames && i + lag < ref_frames; ++i) {
            sum += std::fabs(d.samples[std::size_t(i * d.channels)] -
                             ref[std::size_t((i + lag) * channels)]);
        }
        if (sum < best) best = sum, best_lag = lag;
    }
    double most = 0;
    for (long i = std::max(0L, -best_lag); i < frames && i + best_lag < ref_frames; ++i) {
        most = std::max(most, double(std::fabs(d.samples[std::size_t(i * d.channels)] -
                                               ref[std::size_t((i + best_lag) * channels)])));
    }
    std::printf("%-10s %s  %.2f s  %ld frames (ffmpeg %ld)  lag %ld  largest difference %.2f\n",
                name, d.ok ? "ok    " : "FAILED", d.seconds, frames, ref_frames, -best_lag,
                most * 32768);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const Decoded libav = with_ffmpeg_libraries(argv[1]);
    const Decoded sndfile = with_sndfile(argv[1]);
    std::FILE* file = std::fopen(argv[2], "rb");
    if (!file) return 2;
    std::vector<float> ref;
    float buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, sizeof(float), 4096, file)) > 0;)
        ref.insert(ref.end(), buffer, buffer + got);
    std::fclose(file);
    compare("libsndfile", sndfile, ref, libav.channels);
    compare("libav*", libav, ref, libav.channels);
    return 0;
}
