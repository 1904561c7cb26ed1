#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/capture/video_settings.h"

// A video file with one picture stream and one sound stream, written through
// FFmpeg's libraries. The container follows the extension: .mp4 holds H.264
// (yuv420p) and AAC, .mkv holds H.264 or FFV1 (lossless RGB) and FLAC
// (lossless). Players show the picture at 4:3 whatever its size.
class VideoEncoder {
 public:
  struct Format {
    int width = 0;
    int height = 0;
    // Frames per second as a fraction.
    int rate_num = 0;
    int rate_den = 1;
    int audio_rate = 0;
    int audio_channels = 0;
  };

  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  VideoEncoder(VideoEncoder&&) noexcept;
  VideoEncoder& operator=(VideoEncoder&&) noexcept;

  // Checks the extension (and that it holds the codec) and creates the file.
  bool open(const std::filesystem::path& file, VideoCodec codec, std::string& error);
  bool is_open() const;
  // Sets up both streams and writes the header.
  bool begin(const Format& format, std::string& error);
  bool begun() const;

  // The next picture: its lines top down, each width opaque ARGB pixels (lines
  // that are one row in memory are converted once).
  bool write_picture(std::span<const uint32_t* const> lines, std::string& error);
  // The last picture again, as the next one.
  bool repeat_picture(std::string& error);
  // The next interleaved 16-bit sound frames.
  bool write_sound(const int16_t* interleaved, size_t frames, std::string& error);

  // Drains the encoders, writes the trailer and closes the file.
  bool finish(std::string& error);

  // What is in the file so far.
  int64_t pictures_written() const;
  int64_t sound_frames_written() const;
  // The codecs in use, e.g. "h264/aac".
  std::string codec_names() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
