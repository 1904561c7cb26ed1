// The browser build makes no video files: FFmpeg's libraries are not part of
// it. --video ends with the message that says so.

#include "platform/capture/video_encoder.h"

// Holds nothing, as no call here ever opens an encoder. It is defined ahead of the defaulted
// destructor and moves so that they see a complete type.
struct VideoEncoder::Impl {};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;
VideoEncoder::VideoEncoder(VideoEncoder&&) noexcept = default;
VideoEncoder& VideoEncoder::operator=(VideoEncoder&&) noexcept = default;

// Fails whatever the path and codec, and creates no file; the calls that would begin or feed a
// video fail with the same message.
bool VideoEncoder::open(const std::filesystem::path&, VideoCodec, std::string& error) {
  error = "the browser makes no video files";
  return false;
}
bool VideoEncoder::is_open() const { return false; }
bool VideoEncoder::begin(const Format&, std::string& error) {
  error = "the browser makes no video files";
  return false;
}
bool VideoEncoder::begun() const { return false; }
bool VideoEncoder::write_picture(std::span<const uint32_t* const>, std::string& error) {
  error = "the browser makes no video files";
  return false;
}
bool VideoEncoder::repeat_picture(std::string& error) {
  error = "the browser makes no video files";
  return false;
}
bool VideoEncoder::write_sound(const int16_t*, size_t, std::string& error) {
  error = "the browser makes no video files";
  return false;
}
// Succeeds and leaves error untouched: with nothing ever begun there is nothing to complete, so
// closing adds no failure of its own.
bool VideoEncoder::finish(std::string&) { return true; }
int64_t VideoEncoder::pictures_written() const { return 0; }
int64_t VideoEncoder::sound_frames_written() const { return 0; }
std::string VideoEncoder::codec_names() const { return {}; }
