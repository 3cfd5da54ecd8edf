// FFmpeg's libraries (libavutil, libavcodec, libavformat of the major versions the program is
// built with), loaded when the first song other than WAVE is opened: a run on a WAVE file
// never loads them, and a system without them still runs on WAVE files. Built only with
// KORVAL_FFMPEG.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <string>

// The functions the song decoder calls, each under FFmpeg's own name.
// clang-format off
#define KORVAL_FFMPEG_FUNCTIONS(X) \
    X(av_malloc) X(av_freep) X(av_strerror) X(av_log_set_level) X(av_rescale_q) \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_sample_fmt_is_planar) \
    X(av_get_packed_sample_fmt) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context) \
    X(avcodec_open2) X(avcodec_send_packet) X(avcodec_receive_frame) X(avio_alloc_context) \
    X(avio_context_free) X(avformat_alloc_context) X(avformat_open_input) \
    X(avformat_find_stream_info) X(av_find_best_stream) X(av_read_frame) \
    X(avformat_close_input)
// clang-format on

struct FfmpegLibrary {
#define KORVAL_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    KORVAL_FFMPEG_FUNCTIONS(KORVAL_FFMPEG_POINTER)
#undef KORVAL_FFMPEG_POINTER
};

// The functions, loaded once; null when a library or a function cannot be loaded.
const FfmpegLibrary* ffmpeg_library();

// Why the libraries could not be loaded ("FFmpeg's libraries are not installed: ..."), else
// empty.
const std::string& ffmpeg_library_problem();
