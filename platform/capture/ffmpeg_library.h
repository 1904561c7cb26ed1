#pragma once

// FFmpeg's libraries, loaded by soname only when a video is asked for: a show
// that makes none does not spend its start linking their hundred and more
// dependencies. The package still depends on them (cmake/package.cmake).

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

// Every function of theirs the video encoder calls, with the library that has it.
#define DEMO_FFMPEG_FUNCTIONS(X)              \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_dict_free)                     \
  X(avutil, av_dict_set)                      \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_free)                          \
  X(avutil, av_freep)                         \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_malloc)                        \
  X(avutil, av_opt_set)                       \
  X(avutil, av_reduce)                        \
  X(avutil, av_strerror)                      \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_find_encoder_by_name)    \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, avcodec_send_frame)              \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, avio_flush)                     \
  X(avformat, avio_seek)

struct Ffmpeg {
#define DEMO_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
  DEMO_FFMPEG_FUNCTIONS(DEMO_FFMPEG_MEMBER)
#undef DEMO_FFMPEG_MEMBER
};

// Loads the libraries the first time it is asked; nullptr when one of them or
// one of the functions cannot be had, with `error` saying which.
const Ffmpeg* load_ffmpeg(std::string& error);

// The functions, once load_ffmpeg has returned them.
const Ffmpeg& ffmpeg();

// The libraries' sonames, those of the headers this build was made with.
std::vector<std::string> ffmpeg_sonames();
