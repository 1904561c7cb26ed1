#include "platform/capture/video_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "platform/capture/ffmpeg_library.h"
#include "platform/capture/video_yuv.h"

namespace {

enum class Container { mp4, mkv };

// One sound frame per encoder call when the codec takes any length.
constexpr int variable_frame_size = 4096;

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(code, text, sizeof text);
  return text;
}

// The muxer's output is a FileSink's: freeing the muxer leaves it be.
struct FormatCloser {
  void operator()(AVFormatContext* f) const {
    f->pb = nullptr;
    ffmpeg().avformat_free_context(f);
  }
};

// The muxer's output: a file that grows only by whole units (the header, a
// fragment of the MP4, a cluster of the Matroska file). A unit's bytes are
// held until it is whole, then written at once. The muxers flush their
// output at the end of each unit and at nothing less (a write shorter than
// the buffer is such a flush), and the MP4 muxer also marks where each
// begins. So the file always ends with a whole unit: a kill loses only what
// had not reached it, and a write that fails (a full disk) is cut back off,
// the file ending where the last whole unit does and nothing more written to
// it. Either way all that is in the file plays.
class FileSink {
  static constexpr int buffer_size = 64 * 1024;

 public:
  FileSink() = default;
  ~FileSink() {
    if (avio_ != nullptr) ffmpeg().av_freep(&avio_->buffer);
    ffmpeg().avio_context_free(&avio_);
    if (fd_ >= 0) ::close(fd_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool open(const std::filesystem::path& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(buffer_size));
    avio_ = buffer != nullptr
                ? ffmpeg().avio_alloc_context(buffer, buffer_size, 1, this, nullptr, write_packet, seek)
                : nullptr;
    if (avio_ == nullptr) {
      ffmpeg().av_free(buffer);
      error = "out of memory";
      return false;
    }
    avio_->write_data_type = write_data;
    return true;
  }
  AVIOContext* context() const { return avio_; }
  // The bytes in the file, whole units only.
  uint64_t size() const { return end_; }
  // Where the first unit the muxer marks (the MP4's first fragment) begins;
  // 0 when none was marked. What comes before it is the file's header.
  uint64_t first_mark() const { return first_mark_; }

  // Writes what the muxer still holds, and the unit held here when the file
  // is complete (else it may be cut short: it is left out); closes the file.
  bool close(bool complete, std::string& error) {
    if (avio_ != nullptr) ffmpeg().avio_flush(avio_);
    if (complete) flush_unit();
    const int closed = fd_ >= 0 ? ::close(fd_) : 0;
    if (closed != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ != 0) error = std::strerror(error_);
    return error_ == 0;
  }

 private:
  static int write_packet(void* opaque, uint8_t* data, int size) {
    return write_data(opaque, data, size, AVIO_DATA_MARKER_UNKNOWN, AV_NOPTS_VALUE);
  }

  static int write_data(void* opaque, uint8_t* data, int size, AVIODataMarkerType type, int64_t) {
    auto& sink = *static_cast<FileSink*>(opaque);
    if (sink.error_ != 0) return AVERROR(sink.error_);
    const auto bytes = std::span<const uint8_t>(data, static_cast<size_t>(size));
    if (sink.pos_ == sink.end_ + sink.unit_.size()) {
      // At the end of the file: a new unit makes the one before it whole.
      if (type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT) {
        if (sink.first_mark_ == 0) sink.first_mark_ = sink.pos_;
        if (!sink.flush_unit()) return AVERROR(sink.error_);
      }
      sink.unit_.insert(sink.unit_.end(), bytes.begin(), bytes.end());
      if (size < buffer_size && !sink.flush_unit()) return AVERROR(sink.error_);
    } else {
      // Earlier bytes written again (the sizes in a header, at the end).
      if (!sink.flush_unit() || !sink.write_at(sink.pos_, bytes)) return AVERROR(sink.error_);
      sink.end_ = std::max(sink.end_, sink.pos_ + bytes.size());
    }
    sink.pos_ += bytes.size();
    return size;
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& sink = *static_cast<FileSink*>(opaque);
    const auto size = static_cast<int64_t>(sink.end_ + sink.unit_.size());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += static_cast<int64_t>(sink.pos_);
        break;
      case SEEK_END:
        offset += size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    sink.pos_ = static_cast<uint64_t>(offset);
    return offset;
  }

  // The unit held goes to the end of the file, whole, or is cut back off.
  bool flush_unit() {
    if (unit_.empty()) return true;
    if (!write_at(end_, unit_)) {
      [[maybe_unused]] const bool cut = ::ftruncate(fd_, static_cast<off_t>(end_)) == 0;
      return false;
    }
    end_ += unit_.size();
    unit_.clear();
    return true;
  }

  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        error_ = done < 0 ? errno : ENOSPC;
        return false;
      }
      bytes = bytes.subspan(static_cast<size_t>(done));
      offset += static_cast<uint64_t>(done);
    }
    return true;
  }

  int fd_ = -1;
  AVIOContext* avio_ = nullptr;
  uint64_t end_ = 0;  // the bytes in the file
  uint64_t pos_ = 0;  // where the muxer writes next
  uint64_t first_mark_ = 0;
  std::vector<uint8_t> unit_;  // the unit being made, after end_
  int error_ = 0;              // the first failure's errno: nothing more is written
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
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
  std::unique_ptr<FileSink> sink;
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
  int64_t header_bytes = 0;  // a file of no more than these holds no frame
  Format format;
  int sound_frame_size = 0;
  std::vector<int16_t> pending;  // interleaved frames short of one encoder frame
  int64_t pictures = 0;
  int64_t sound_frames = 0;

  bool drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
    AVPacket* packet = codec == video.get() ? video_packet.get() : audio_packet.get();
    while (true) {
      const int got = ffmpeg().avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) {
        error = "encoding failed: " + av_error(got);
        return false;
      }
      ffmpeg().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const std::lock_guard lock(muxing);
      const int written = ffmpeg().av_interleaved_write_frame(output.get(), packet);
      if (written < 0) {
        error = av_error(written);
        return false;
      }
    }
  }

  bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, std::string& error) {
    const int sent = ffmpeg().avcodec_send_frame(codec, frame);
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
      codec = ffv1 ? ffmpeg().avcodec_find_encoder(AV_CODEC_ID_FFV1)
                   : ffmpeg().avcodec_find_encoder_by_name("libx264rgb");
      pixels = AV_PIX_FMT_0RGB32;
      if (codec == nullptr || !supports(codec, pixels)) {
        error = std::string("this FFmpeg has no ") + (ffv1 ? "FFV1" : "H.264") + " encoder for RGB";
        return false;
      }
    } else {
      // H.264; without libx264, MPEG-4 part 2.
      codec = ffmpeg().avcodec_find_encoder_by_name("libx264");
      if (codec == nullptr) codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_MPEG4);
      if (codec == nullptr) {
        error = "this FFmpeg has no H.264 encoder nor an MPEG-4 one";
        return false;
      }
    }
    video.reset(ffmpeg().avcodec_alloc_context3(codec));
    AVCodecContext* c = video.get();
    c->width = format.width;
    c->height = format.height;
    c->time_base = AVRational{format.rate_den, format.rate_num};
    c->framerate = AVRational{format.rate_num, format.rate_den};
    c->pix_fmt = pixels;
    // Pixels as wide as makes the picture 4:3: square at 4:3 sizes, 5:6 at 320 x 200.
    ffmpeg().av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, 4LL * format.height,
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
      ffmpeg().av_opt_set(c->priv_data, "preset", "superfast", 0);
      ffmpeg().av_opt_set(c->priv_data, "qp", "0", 0);
      ffmpeg().av_opt_set(c->priv_data, "x264-params", "b-adapt=0:scenecut=0", 0);
    } else if (this->codec == VideoCodec::ffv1) {
      // A key frame each second (the coder's contexts carry over between
      // them), checksummed slices coded in parallel, the range coder with
      // large contexts.
      c->level = 3;
      c->gop_size = frames_a_second;
      ffmpeg().av_opt_set(c->priv_data, "slices", format.height >= 720 ? "16" : "4", 0);
      ffmpeg().av_opt_set(c->priv_data, "slicecrc", "1", 0);
      ffmpeg().av_opt_set(c->priv_data, "coder", "range_def", 0);
      ffmpeg().av_opt_set(c->priv_data, "context", "1", 0);
    } else if (codec->id == AV_CODEC_ID_H264) {
      // superfast less what costs most for least here: the adaptive B-frame
      // and scene-cut lookahead, which kept the frame threads waiting; the
      // small partitions, 8x8 transforms and sub-pixel motion, which the
      // scaled-up pixel blocks (moving by whole source pixels) do not need;
      // and the deblocking of edges that are sharp in the picture itself.
      // 40% less CPU than superfast, under half its wall time, a file 4% smaller.
      ffmpeg().av_opt_set(c->priv_data, "preset", "superfast", 0);
      ffmpeg().av_opt_set(c->priv_data, "crf", "18", 0);
      ffmpeg().av_opt_set(c->priv_data, "x264-params",
                          "b-adapt=0:scenecut=0:partitions=none:no-8x8dct=1:subme=0:no-deblock=1", 0);
    } else {
      c->bit_rate = 12'000'000;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = ffmpeg().avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
      error = std::string("cannot open the ") + codec->name + " encoder: " + av_error(opened);
      return false;
    }
    video_stream = ffmpeg().avformat_new_stream(output.get(), nullptr);
    ffmpeg().avcodec_parameters_from_context(video_stream->codecpar, c);
    video_stream->time_base = c->time_base;
    video_stream->avg_frame_rate = c->framerate;
    video_stream->sample_aspect_ratio = c->sample_aspect_ratio;

    picture.reset(ffmpeg().av_frame_alloc());
    picture->format = pixels;
    picture->width = format.width;
    picture->height = format.height;
    if (ffmpeg().av_frame_get_buffer(picture.get(), 0) < 0) {
      error = "out of memory for a picture";
      return false;
    }
    return true;
  }

  bool open_audio(std::string& error) {
    const AVCodec* codec = nullptr;
    if (container == Container::mp4) {
      // AAC takes only its standard rates; other card rates go lossless as ALAC.
      codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC);
      if (codec != nullptr && !supports_rate(codec, format.audio_rate)) codec = nullptr;
      if (codec == nullptr) codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_ALAC);
    } else {
      codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_FLAC);
    }
    const AVSampleFormat samples = codec != nullptr ? sound_format_for(codec) : AV_SAMPLE_FMT_NONE;
    if (samples == AV_SAMPLE_FMT_NONE) {
      error = "this FFmpeg has no sound encoder for " + file.extension().string() + " at " +
              std::to_string(format.audio_rate) + " Hz";
      return false;
    }
    audio.reset(ffmpeg().avcodec_alloc_context3(codec));
    AVCodecContext* c = audio.get();
    c->sample_rate = format.audio_rate;
    c->sample_fmt = samples;
    ffmpeg().av_channel_layout_default(&c->ch_layout, format.audio_channels);
    c->time_base = AVRational{1, format.audio_rate};
    if (codec->id == AV_CODEC_ID_AAC) c->bit_rate = 96'000 * format.audio_channels;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = ffmpeg().avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
      error = std::string("cannot open the ") + codec->name + " encoder: " + av_error(opened);
      return false;
    }
    audio_stream = ffmpeg().avformat_new_stream(output.get(), nullptr);
    ffmpeg().avcodec_parameters_from_context(audio_stream->codecpar, c);
    audio_stream->time_base = c->time_base;
    sound_frame_size = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0
                           ? variable_frame_size
                           : c->frame_size;
    sound.reset(ffmpeg().av_frame_alloc());
    return true;
  }

  // Encodes `frames` interleaved frames from `data` as one sound frame.
  bool encode_sound(const int16_t* data, int frames, std::string& error) {
    AVFrame* f = sound.get();
    ffmpeg().av_frame_unref(f);
    f->format = audio->sample_fmt;
    f->sample_rate = audio->sample_rate;
    f->nb_samples = frames;
    ffmpeg().av_channel_layout_copy(&f->ch_layout, &audio->ch_layout);
    if (ffmpeg().av_frame_get_buffer(f, 0) < 0) {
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
  if (load_ffmpeg(error) == nullptr) return false;
  impl_ = std::make_unique<Impl>();
  Impl& v = *impl_;
  v.codec = codec;
  // The encoders' statistics would break the progress line; errors come back as codes.
  ffmpeg().av_log_set_level(AV_LOG_QUIET);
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
  const int allocated = ffmpeg().avformat_alloc_output_context2(
      &context, nullptr, v.container == Container::mp4 ? "mp4" : "matroska", file.c_str());
  if (allocated < 0 || context == nullptr) {
    error = "no muxer for " + extension + ": " + av_error(allocated);
    return false;
  }
  v.output.reset(context);
  v.sink = std::make_unique<FileSink>();
  if (!v.sink->open(file, error)) {
    v.output.reset();
    v.sink.reset();
    return false;
  }
  v.output->pb = v.sink->context();
  v.file = file;
  v.video_packet.reset(ffmpeg().av_packet_alloc());
  v.audio_packet.reset(ffmpeg().av_packet_alloc());
  return true;
}

bool VideoEncoder::is_open() const { return impl_->output != nullptr; }
bool VideoEncoder::begun() const { return impl_->begun; }

bool VideoEncoder::begin(const Format& format, std::string& error) {
  Impl& v = *impl_;
  v.format = format;
  if (!v.open_video(error) || !v.open_audio(error)) return false;
  // A unit of the file (below) at least each second, each whole in itself,
  // so that what is in the file plays after a kill or a full disk and at
  // most a second is lost: the MP4 fragmented, as capture tools write it
  // (the moov waits for the first fragment, to state the sound's delay),
  // the Matroska file in clusters of a second.
  AVDictionary* options = nullptr;
  if (v.container == Container::mp4) {
    ffmpeg().av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    ffmpeg().av_dict_set(&options, "frag_duration", "1000000", 0);
  } else {
    ffmpeg().av_dict_set(&options, "cluster_time_limit", "1000", 0);
  }
  const int written = ffmpeg().avformat_write_header(v.output.get(), &options);
  ffmpeg().av_dict_free(&options);
  if (written < 0) {
    error = av_error(written);
    return false;
  }
  v.begun = true;
  v.header_bytes = ffmpeg().avio_seek(v.output->pb, 0, SEEK_CUR);
  return true;
}

bool VideoEncoder::write_picture(std::span<const uint32_t* const> lines, std::string& error) {
  Impl& v = *impl_;
  AVFrame* f = v.picture.get();
  if (ffmpeg().av_frame_make_writable(f) < 0) {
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
  bool complete = false;
  if (v.begun) {
    const auto channels = static_cast<size_t>(v.format.audio_channels);
    // The last sound frame may be short: the sound ends where the pictures do.
    if (!v.pending.empty())
      ok = v.encode_sound(v.pending.data(), static_cast<int>(v.pending.size() / channels), error);
    ok = ok && v.encode(v.video.get(), v.video_stream, nullptr, error);
    ok = ok && v.encode(v.audio.get(), v.audio_stream, nullptr, error);
    if (ok) {
      const int trailer = ffmpeg().av_write_trailer(v.output.get());
      complete = trailer >= 0;
      if (trailer < 0) {
        error = av_error(trailer);
        ok = false;
      }
    }
  }
  std::string close_error;
  if (!v.sink->close(complete, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  const std::filesystem::path file = v.file;
  const bool holds_frames =
      v.begun && v.sink->size() > std::max(static_cast<uint64_t>(v.header_bytes), v.sink->first_mark());
  impl_ = std::make_unique<Impl>();
  // Nothing was shown, or a full disk took no frame: no file rather than one
  // that no player opens.
  if (!holds_frames) {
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
