#include "platform/capture/video_encoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "platform/capture/video_yuv.h"

namespace {

enum class Container { mp4, mkv };

// One sound frame per encoder call when the codec takes any length.
constexpr int variable_frame_size = 4096;

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const {
    if (f->pb != nullptr) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

bool supports(const AVCodec* codec, AVPixelFormat format) {
  if (codec->pix_fmts == nullptr) return false;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

bool supports_rate(const AVCodec* codec, int rate) {
  if (codec->supported_samplerates == nullptr) return true;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r)
    if (*r == rate) return true;
  return false;
}

// The first sample format of the codec that the conversion below writes.
AVSampleFormat sound_format_for(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_FLT ||
        *f == AV_SAMPLE_FMT_FLTP)
      return *f;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

struct VideoEncoder::Impl {
  Container container = Container::mkv;
  VideoCodec codec = VideoCodec::h264;
  std::filesystem::path file;
  std::unique_ptr<AVFormatContext, FormatCloser> output;
  std::unique_ptr<AVCodecContext, CodecCloser> video;
  std::unique_ptr<AVCodecContext, CodecCloser> audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVFrame, FrameCloser> picture;
  std::unique_ptr<AVFrame, FrameCloser> sound;
  // Each stream's packets, and the muxer's lock: the pictures may be encoded on another thread.
  std::unique_ptr<AVPacket, PacketCloser> video_packet;
  std::unique_ptr<AVPacket, PacketCloser> audio_packet;
  std::mutex muxing;
  bool begun = false;
  Format format;
  int sound_frame_size = 0;
  std::vector<int16_t> pending;  // interleaved frames short of one encoder frame
  int64_t pictures = 0;
  int64_t sound_frames = 0;

  bool drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
    AVPacket* packet = codec == video.get() ? video_packet.get() : audio_packet.get();
    while (true) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) {
        error = "encoding failed: " + av_error(got);
        return false;
      }
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const std::lock_guard lock(muxing);
      const int written = av_interleaved_write_frame(output.get(), packet);
      if (written < 0) {
        error = av_error(written);
        return false;
      }
    }
  }

  bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string& error) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) {
      error = "encoding failed: " + av_error(sent);
      return false;
    }
    return drain(codec, stream, error);
  }

  bool open_video(std::string& error) {
    const AVCodec* codec = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    if (this->codec != VideoCodec::h264) {
      // The lossless codecs take the pixels as they are, RGB.
      const bool ffv1 = this->codec == VideoCodec::ffv1;
      codec = ffv1 ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264rgb");
      pixels = AV_PIX_FMT_0RGB32;
      if (codec == nullptr || !supports(codec, pixels)) {
        error = std::string("this FFmpeg has no ") + (ffv1 ? "FFV1" : "H.264") + " encoder for RGB";
        return false;
      }
    } else {
      // H.264; without libx264, MPEG-4 part 2.
      codec = avcodec_find_encoder_by_name("libx264");
      if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
      if (codec == nullptr) {
        error = "this FFmpeg has no H.264 encoder nor an MPEG-4 one";
        return false;
      }
    }
    video.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video.get();
    c->width = format.width;
    c->height = format.height;
    c->time_base = AVRational{format.rate_den, format.rate_num};
    c->framerate = AVRational{format.rate_num, format.rate_den};
    c->pix_fmt = pixels;
    // Pixels as wide as makes the picture 4:3: square at 4:3 sizes, 5:6 at 320 x 200.
    av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, 4LL * format.height,
              3LL * format.width, 1 << 20);
    c->thread_count = 0;
    if (pixels == AV_PIX_FMT_YUV420P) {
      // argb_to_yuv420's conversion is BT.601 at limited range; say so.
      c->colorspace = AVCOL_SPC_SMPTE170M;
      c->color_primaries = AVCOL_PRI_SMPTE170M;
      c->color_trc = AVCOL_TRC_SMPTE170M;
      c->color_range = AVCOL_RANGE_MPEG;
    }
    const int frames_a_second = std::max(1, (format.rate_num + format.rate_den / 2) / format.rate_den);
    if (this->codec == VideoCodec::h264_lossless) {
      // Every pixel exact (qp 0 in RGB), a repeated picture or a still part
      // of one costing next to nothing; the lookahead left out as below.
      av_opt_set(c->priv_data, "preset", "superfast", 0);
      av_opt_set(c->priv_data, "qp", "0", 0);
      av_opt_set(c->priv_data, "x264-params", "b-adapt=0:scenecut=0", 0);
    } else if (this->codec == VideoCodec::ffv1) {
      // A key frame each second (the coder's contexts carry over between
      // them), checksummed slices coded in parallel, the range coder with
      // large contexts.
      c->level = 3;
      c->gop_size = frames_a_second;
      av_opt_set(c->priv_data, "slices", format.height >= 720 ? "16" : "4", 0);
      av_opt_set(c->priv_data, "slicecrc", "1", 0);
      av_opt_set(c->priv_data, "coder", "range_def", 0);
      av_opt_set(c->priv_data, "context", "1", 0);
    } else if (codec->id == AV_CODEC_ID_H264) {
      // superfast less what costs most for least here: the adaptive B-frame
      // and scene-cut lookahead, which kept the frame threads waiting; the
      // small partitions, 8x8 transforms and sub-pixel motion, which the
      // scaled-up pixel blocks (moving by whole source pixels) do not need;
      // and the deblocking of edges that are sharp in the picture itself.
      // 40% less CPU than superfast, under half its wall time, a file 4% smaller.
      av_opt_set(c->priv_data, "preset", "superfast", 0);
      av_opt_set(c->priv_data, "crf", "18", 0);
      av_opt_set(c->priv_data, "x264-params",
                 "b-adapt=0:scenecut=0:partitions=none:no-8x8dct=1:subme=0:no-deblock=1", 0);
    } else {
      c->bit_rate = 12'000'000;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
      error = std::string("cannot open the ") + codec->name + " encoder: " + av_error(opened);
      return false;
    }
    video_stream = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_from_context(video_stream->codecpar, c);
    video_stream->time_base = c->time_base;
    video_stream->avg_frame_rate = c->framerate;
    video_stream->sample_aspect_ratio = c->sample_aspect_ratio;

    picture.reset(av_frame_alloc());
    picture->format = pixels;
    picture->width = format.width;
    picture->height = format.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
      error = "out of memory for a picture";
      return false;
    }
    return true;
  }

  bool open_audio(std::string& error) {
    const AVCodec* codec = nullptr;
    if (container == Container::mp4) {
      // AAC takes only its standard rates; other card rates go lossless as ALAC.
      codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
      if (codec != nullptr && !supports_rate(codec, format.audio_rate)) codec = nullptr;
      if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    } else {
      codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    }
    const AVSampleFormat samples = codec != nullptr ? sound_format_for(codec) : AV_SAMPLE_FMT_NONE;
    if (samples == AV_SAMPLE_FMT_NONE) {
      error = "this FFmpeg has no sound encoder for " + file.extension().string() + " at " +
              std::to_string(format.audio_rate) + " Hz";
      return false;
    }
    audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio.get();
    c->sample_rate = format.audio_rate;
    c->sample_fmt = samples;
    av_channel_layout_default(&c->ch_layout, format.audio_channels);
    c->time_base = AVRational{1, format.audio_rate};
    if (codec->id == AV_CODEC_ID_AAC) c->bit_rate = 96'000 * format.audio_channels;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
      error = std::string("cannot open the ") + codec->name + " encoder: " + av_error(opened);
      return false;
    }
    audio_stream = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_from_context(audio_stream->codecpar, c);
    audio_stream->time_base = c->time_base;
    sound_frame_size = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0
                           ? variable_frame_size
                           : c->frame_size;
    sound.reset(av_frame_alloc());
    return true;
  }

  // Encodes `frames` interleaved frames from `data` as one sound frame.
  bool encode_sound(const int16_t* data, int frames, std::string& error) {
    AVFrame* f = sound.get();
    av_frame_unref(f);
    f->format = audio->sample_fmt;
    f->sample_rate = audio->sample_rate;
    f->nb_samples = frames;
    av_channel_layout_copy(&f->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(f, 0) < 0) {
      error = "out of memory for sound";
      return false;
    }
    const int channels = format.audio_channels;
    const auto sample = [&](int i, int ch) { return data[static_cast<size_t>(i * channels + ch)]; };
    for (int i = 0; i < frames; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        const int16_t v = sample(i, ch);
        switch (audio->sample_fmt) {
          case AV_SAMPLE_FMT_S16:
            reinterpret_cast<int16_t*>(f->data[0])[i * channels + ch] = v;
            break;
          case AV_SAMPLE_FMT_S16P:
            reinterpret_cast<int16_t*>(f->data[ch])[i] = v;
            break;
          case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(f->data[0])[i * channels + ch] = v / 32768.0f;
            break;
          default:
            reinterpret_cast<float*>(f->data[ch])[i] = v / 32768.0f;
            break;
        }
      }
    }
    f->pts = sound_frames;
    sound_frames += frames;
    return encode(audio.get(), audio_stream, f, error);
  }
};

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {}
VideoEncoder::~VideoEncoder() = default;
VideoEncoder::VideoEncoder(VideoEncoder&&) noexcept = default;
VideoEncoder& VideoEncoder::operator=(VideoEncoder&&) noexcept = default;

bool VideoEncoder::open(const std::filesystem::path& file, VideoCodec codec, std::string& error) {
  impl_ = std::make_unique<Impl>();
  Impl& v = *impl_;
  v.codec = codec;
  // The encoders' statistics would break the progress line; errors come back as codes.
  av_log_set_level(AV_LOG_QUIET);
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mp4") {
    v.container = Container::mp4;
  } else if (extension == ".mkv") {
    v.container = Container::mkv;
  } else {
    error = "unknown extension \"" + file.extension().string() + "\" (use .mkv or .mp4)";
    return false;
  }
  // A lossless picture goes with lossless sound: FLAC, in .mkv.
  if (codec != VideoCodec::h264 && v.container != Container::mkv) {
    error = std::string(codec == VideoCodec::ffv1 ? "FFV1" : "lossless H.264") + " goes into .mkv, not " +
            extension;
    return false;
  }
  AVFormatContext* context = nullptr;
  const int allocated = avformat_alloc_output_context2(
      &context, nullptr, v.container == Container::mp4 ? "mp4" : "matroska", file.c_str());
  if (allocated < 0 || context == nullptr) {
    error = "no muxer for " + extension + ": " + av_error(allocated);
    return false;
  }
  v.output.reset(context);
  const int opened = avio_open(&v.output->pb, file.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) {
    v.output.reset();
    error = av_error(opened);
    return false;
  }
  v.file = file;
  v.video_packet.reset(av_packet_alloc());
  v.audio_packet.reset(av_packet_alloc());
  return true;
}

bool VideoEncoder::is_open() const { return impl_->output != nullptr; }
bool VideoEncoder::begun() const { return impl_->begun; }

bool VideoEncoder::begin(const Format& format, std::string& error) {
  Impl& v = *impl_;
  v.format = format;
  if (!v.open_video(error) || !v.open_audio(error)) return false;
  AVDictionary* options = nullptr;
  if (v.container == Container::mp4) {
    // Fragmented, as capture tools write it: a fragment at least each
    // second, each whole in itself, so that what is in the file plays even
    // when the program is killed before its end (Matroska does so by itself).
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
  }
  const int written = avformat_write_header(v.output.get(), &options);
  av_dict_free(&options);
  if (written < 0) {
    error = av_error(written);
    return false;
  }
  v.begun = true;
  return true;
}

bool VideoEncoder::write_picture(std::span<const uint32_t* const> lines, std::string& error) {
  Impl& v = *impl_;
  AVFrame* f = v.picture.get();
  if (av_frame_make_writable(f) < 0) {
    error = "out of memory for a picture";
    return false;
  }
  if (f->format == AV_PIX_FMT_YUV420P) {
    argb_to_yuv420(
        lines, v.format.width,
        Yuv420Planes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2]});
  } else {
    for (int y = 0; y < v.format.height; ++y)
      std::memcpy(f->data[0] + y * f->linesize[0], lines[y], static_cast<size_t>(v.format.width) * 4);
  }
  return repeat_picture(error);
}

bool VideoEncoder::repeat_picture(std::string& error) {
  Impl& v = *impl_;
  AVFrame* f = v.picture.get();
  f->pts = v.pictures++;
  return v.encode(v.video.get(), v.video_stream, f, error);
}

bool VideoEncoder::write_sound(const int16_t* interleaved, size_t frames, std::string& error) {
  Impl& v = *impl_;
  const auto channels = static_cast<size_t>(v.format.audio_channels);
  v.pending.insert(v.pending.end(), interleaved, interleaved + frames * channels);
  const auto chunk = static_cast<size_t>(v.sound_frame_size);
  size_t used = 0;
  while (v.pending.size() - used >= chunk * channels) {
    if (!v.encode_sound(v.pending.data() + used, v.sound_frame_size, error)) return false;
    used += chunk * channels;
  }
  v.pending.erase(v.pending.begin(), v.pending.begin() + static_cast<ptrdiff_t>(used));
  return true;
}

bool VideoEncoder::finish(std::string& error) {
  Impl& v = *impl_;
  if (!v.output) return true;
  bool ok = true;
  if (v.begun) {
    const auto channels = static_cast<size_t>(v.format.audio_channels);
    // The last sound frame may be short: the sound ends where the pictures do.
    if (!v.pending.empty())
      ok = v.encode_sound(v.pending.data(), static_cast<int>(v.pending.size() / channels), error);
    ok = ok && v.encode(v.video.get(), v.video_stream, nullptr, error);
    ok = ok && v.encode(v.audio.get(), v.audio_stream, nullptr, error);
    if (ok) {
      const int trailer = av_write_trailer(v.output.get());
      if (trailer < 0) {
        error = av_error(trailer);
        ok = false;
      }
    }
  }
  const int closed = avio_closep(&v.output->pb);
  if (ok && closed < 0) {
    error = av_error(closed);
    ok = false;
  }
  const std::filesystem::path file = v.file;
  const bool begun = v.begun;
  impl_ = std::make_unique<Impl>();
  // Nothing was shown: no file rather than one without a header.
  if (!begun) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return ok;
}

int64_t VideoEncoder::pictures_written() const { return impl_->pictures; }
int64_t VideoEncoder::sound_frames_written() const {
  return impl_->sound_frames +
         static_cast<int64_t>(impl_->pending.size()) / std::max(1, impl_->format.audio_channels);
}

std::string VideoEncoder::codec_names() const {
  if (!impl_->video || !impl_->audio) return "";
  return std::string(impl_->video->codec->name) + "/" + impl_->audio->codec->name;
}
