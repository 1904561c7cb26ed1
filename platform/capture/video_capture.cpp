#include "platform/capture/video_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/work_buffer.h"
#include "platform/capture/video_encoder.h"
#include "platform/capture/video_pictures.h"
#include "platform/capture/video_scale.h"
#include "platform/exit/exit.h"
#include "platform/screen/dac.h"
#include "platform/screen/frame.h"
#include "platform/screen/screen_rgb.h"
#include "platform/time/time_model.h"

namespace {

// Pictures held back while the card's format may still change (the output
// is reopened when the music starts); beyond this the file begins anyway.
constexpr size_t held_pictures_limit = 35;
// Pictures queued for their thread: enough to ride over a slow one, few enough to bound the memory.
constexpr int pictures_in_flight = 8;
// Sound format when no output ever opened.
constexpr int default_rate = 44100;
constexpr int default_channels = 2;

using WallClock = std::chrono::steady_clock;
constexpr auto progress_interval = std::chrono::milliseconds(250);

struct HeldPicture {
  Frame frame;
  uint64_t number;
  int64_t count;  // output frames that show it
};

}  // namespace

struct VideoState {
  VideoEncoder encoder;
  std::filesystem::path file;
  VideoSettings settings;
  bool active = false;
  // The output frame rate as a fraction; vga: one frame per refresh.
  bool vga = true;
  int64_t rate_num = 0;
  int64_t rate_den = 1;

  // Time 0 of the video: the first refresh with the display open.
  std::optional<int64_t> first_refresh;
  int64_t origin = 0;
  int64_t frames = 0;  // output frames decided so far (held or written)
  std::vector<HeldPicture> held;
  // The pictures' thread once the file has begun; before the encoder goes.
  std::unique_ptr<VideoPictures> pictures;
  // The number of the last frame written: the same again is sent again, not scaled and converted.
  bool written_any = false;
  uint64_t last_number = 0;

  std::optional<AudioFormat> format;
  bool heard = false;        // real sound has come (the music plays)
  int64_t sound_origin = 0;  // the card's frame at time 0
  int64_t sound_start = 0;   // the video's sound frame of fifo[0]
  std::vector<int16_t> fifo;

  double total_seconds = 0;
  bool show_ended = false;  // the show has come to its end, not been cut short
  bool progress_shown = false;
  WallClock::time_point last_progress{};
  // The first part of the file that could not be written.
  std::optional<CaptureError> failure;
};

namespace {

// The video stops here: the file is completed with what it holds (all of
// it plays). The first failure.
const CaptureError& stop_video(VideoState& video, const std::string& cause) {
  video.progress_shown = false;
  if (!video.failure) video.failure = CaptureError{"video", video.file, cause};
  video.pictures.reset();
  std::string ignored;
  video.encoder.finish(ignored);
  video.active = false;
  return *video.failure;
}

// The video stops, and the program ends.
[[noreturn]] void video_failed(VideoState& video, const std::string& cause) {
  capture_failed(stop_video(video, cause));
}

// What failed on the way: nothing, or the cause.
using Failure = std::optional<std::string>;

// The time of output frame j.
int64_t frame_time(VideoState& video, int64_t j) {
  if (video.vga) return time_model::refresh_time(*video.first_refresh + j);
  const __int128 ns = static_cast<__int128>(j) * video.rate_den * time_model::ns_per_second;
  return video.origin + static_cast<int64_t>((ns + video.rate_num - 1) / video.rate_num);
}

int channels(VideoState& video) { return video.format->channels; }

int64_t sound_received(VideoState& video) {
  return video.sound_start + static_cast<int64_t>(video.fifo.size()) / channels(video);
}

// The video's sound frames up to the end of the pictures decided so far.
int64_t sound_wanted(VideoState& video) {
  return time_model::audio_frames_at(frame_time(video, video.frames), video.format->rate) -
         video.sound_origin;
}

void adopt_format(VideoState& video, const AudioFormat& format) {
  video.format = format;
  video.sound_origin = time_model::audio_frames_at(video.origin, format.rate);
  video.sound_start = 0;
  video.fifo.clear();
}

Failure write_picture(VideoState& video, const Frame& frame, uint64_t number, int64_t count) {
  if (count == 0) return std::nullopt;
  if (video.written_any && number == video.last_number) {
    video.pictures->repeat(count);
  } else {
    video.pictures->add(frame.screen, frame.dac, count);
    video.written_any = true;
    video.last_number = number;
  }
  // A picture that failed on the pictures' thread is seen here, on this one.
  return video.pictures->failure();
}

// Sound up to `upto` (the video's frames) goes to the file; silence where none came.
Failure write_sound(VideoState& video, int64_t upto) {
  const int64_t written = video.encoder.sound_frames_written();
  if (upto <= written) return std::nullopt;
  if (sound_received(video) < upto) {
    video.fifo.resize(static_cast<size_t>((upto - video.sound_start) * channels(video)), 0);
  }
  const int64_t skip = written - video.sound_start;
  std::string error;
  if (!video.encoder.write_sound(video.fifo.data() + skip * channels(video),
                                 static_cast<size_t>(upto - written), error)) {
    return error;
  }
  video.fifo.erase(video.fifo.begin(), video.fifo.begin() + (upto - video.sound_start) * channels(video));
  video.sound_start = upto;
  return std::nullopt;
}

Failure begin_file(VideoState& video) {
  if (!video.format) {
    AudioFormat fallback;
    fallback.rate = default_rate;
    fallback.channels = default_channels;
    adopt_format(video, fallback);
  }
  VideoEncoder::Format format;
  format.width = video.settings.size.width;
  format.height = video.settings.size.height;
  format.rate_num = static_cast<int>(video.rate_num);
  format.rate_den = static_cast<int>(video.rate_den);
  format.audio_rate = video.format->rate;
  format.audio_channels = video.format->channels;
  std::string error;
  if (!video.encoder.begin(format, error)) return error;
  try {
    video.pictures = std::make_unique<VideoPictures>(
        video.encoder, VideoScaler(format.width, format.height, video.settings.crt), pictures_in_flight);
  } catch (const std::system_error&) {
    return "no thread for its pictures";
  }
  for (const HeldPicture& picture : video.held) {
    if (Failure failure = write_picture(video, picture.frame, picture.number, picture.count)) return failure;
  }
  video.held.clear();
  return std::nullopt;
}

void show_progress(VideoState& video, int64_t now, bool last) {
  const auto wall = WallClock::now();
  if (!last && video.progress_shown && wall - video.last_progress < progress_interval) return;
  video.last_progress = wall;
  video.progress_shown = true;
  const double seconds = static_cast<double>(now - video.origin) / time_model::ns_per_second;
  const int percent = last && video.show_ended ? 100
                      : video.total_seconds > 0
                          ? std::min(99, static_cast<int>(seconds / video.total_seconds * 100))
                          : 0;
  if (last && !video.show_ended) {
    // Short of the show's end the last line says where the video stopped;
    // past the music's length (a scene that would never end) a share of it says nothing.
    if (video.total_seconds > 0 && seconds < video.total_seconds) {
      std::fprintf(stderr, "\rvideo: stopped at %.1f s (%d%% of %.1f s)", seconds, percent,
                   video.total_seconds);
    } else {
      std::fprintf(stderr, "\rvideo: stopped at %.1f s", seconds);
    }
  } else if (video.total_seconds > 0) {
    std::fprintf(stderr, "\rvideo: %d%% (%.1f s of %.1f s)", percent, seconds, video.total_seconds);
  } else {
    std::fprintf(stderr, "\rvideo: %.1f s", seconds);
  }
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
  set_stderr_line_open(!last);
}

// Back to no video: the pictures' thread stopped, the file completed as far as it got.
void reset(VideoState& video) {
  video.pictures.reset();
  std::string ignored;
  video.encoder.finish(ignored);
  video = VideoState{};
}

}  // namespace

void VideoCapture::start(const std::filesystem::path& file, const VideoSettings& settings) {
  VideoState& video = *state_;
  reset(video);
  video.file = file;
  video.settings = settings;
  const double fps = settings.fps;
  std::string error;
  if (!video.encoder.open(file, settings.codec, error)) video_failed(video, error);
  video.active = true;
  video.vga = fps <= 0;
  if (video.vga) {
    video.rate_num = time_model::refresh_ns_denominator * time_model::ns_per_second;
    video.rate_den = time_model::refresh_ns_numerator;
  } else {
    // A decimal rate such as 29.97 as the fraction it names.
    video.rate_den = 1000;
    video.rate_num = std::max<int64_t>(1, std::llround(fps * 1000));
  }
  const int64_t divisor = std::gcd(video.rate_num, video.rate_den);
  video.rate_num /= divisor;
  video.rate_den /= divisor;
}

bool VideoCapture::is_recording() const { return state_->active; }

void VideoCapture::at_refresh(int64_t refresh, const ShownFrame& shown) {
  VideoState& video = *state_;
  if (!video.active) return;
  const int64_t now = time_model::refresh_time(refresh);
  if (!video.first_refresh) {
    video.first_refresh = refresh;
    video.origin = now;
    if (video.format) adopt_format(video, *video.format);
  }
  // This refresh is on the screen until the next: every output frame whose
  // time falls before it shows this picture.
  const int64_t next = time_model::refresh_time(refresh + 1);
  int64_t count = 0;
  while (frame_time(video, video.frames + count) < next) ++count;
  if (!video.encoder.begun() && (video.heard || video.held.size() >= held_pictures_limit)) {
    if (Failure failure = begin_file(video)) video_failed(video, *failure);
  }
  if (video.encoder.begun()) {
    if (Failure failure = write_picture(video, shown.frame, shown.number, count))
      video_failed(video, *failure);
  } else if (count > 0) {
    video.held.push_back(HeldPicture{shown.frame, shown.number, count});
  }
  video.frames += count;
  if (video.encoder.begun()) {
    if (Failure failure = write_sound(video, std::min(sound_received(video), sound_wanted(video))))
      video_failed(video, *failure);
  }
  show_progress(video, now, false);
}

void VideoCapture::sound(int64_t first, const int16_t* interleaved, size_t frames,
                         const AudioFormat& format) {
  VideoState& video = *state_;
  if (!video.active) return;
  if (!video.format || video.format->rate != format.rate || video.format->channels != format.channels) {
    if (video.encoder.begun()) video_failed(video, "the sound output changed its format during the video");
    video.format = format;
    if (!video.first_refresh) return;
    adopt_format(video, format);
  }
  if (!video.first_refresh) return;
  if (interleaved != nullptr && !format.silent) video.heard = true;
  // Before time 0, or already had: left out; a gap is silence.
  const int64_t start = first - video.sound_origin;
  const int64_t end = start + static_cast<int64_t>(frames);
  const int64_t received = sound_received(video);
  if (end <= received) return;
  if (start > received)
    video.fifo.resize(static_cast<size_t>((start - video.sound_start) * channels(video)), 0);
  const int64_t from = std::max(start, sound_received(video));
  if (interleaved == nullptr || format.silent) {
    video.fifo.resize(video.fifo.size() + static_cast<size_t>((end - from) * channels(video)), 0);
  } else {
    const int16_t* begin = interleaved + (from - start) * channels(video);
    video.fifo.insert(video.fifo.end(), begin, interleaved + frames * static_cast<size_t>(channels(video)));
  }
}

std::optional<CaptureError> VideoCapture::close() {
  VideoState& video = *state_;
  if (!video.active) return video.failure;
  // The machine is closing: a failure here is handed back, never ends the
  // program from inside the close.
  if (video.first_refresh) {
    Failure failure = video.encoder.begun() ? std::nullopt : begin_file(video);
    if (!failure) failure = write_sound(video, sound_wanted(video));
    if (failure) return stop_video(video, *failure);
    show_progress(video, frame_time(video, video.frames), true);
  }
  video.active = false;
  if (video.pictures) {
    const std::optional<std::string> failure = video.pictures->finish();
    video.pictures.reset();
    if (failure) {
      video.failure = CaptureError{"video", video.file, *failure};
      std::string ignored;
      video.encoder.finish(ignored);
      return video.failure;
    }
  }
  std::string error;
  if (!video.encoder.finish(error)) video.failure = CaptureError{"video", video.file, error};
  return video.failure;
}

VideoCapture::VideoCapture() : state_(std::make_unique<VideoState>()) {}

VideoCapture::~VideoCapture() { reset(*state_); }

void VideoCapture::set_progress_total(double seconds) { state_->total_seconds = seconds; }

void VideoCapture::show_ended() { state_->show_ended = true; }
