#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/audio/audio_out.h"
#include "platform/capture/capture_failure.h"
#include "platform/capture/video_settings.h"
#include "platform/screen/frame.h"

// The video (--video FILE): the display through the DAC at each refresh while
// it is open, and what the card plays, in one file.
//
// Its time 0 is the first refresh after its start that shows the open
// display (the program's first, or the first of the scene a show starts at);
// the picture of refresh k after it is frame k (at 70.086 Hz), or at another
// rate the frame at time j / rate shows the latest refresh at or before it.
// Sound frame n is the card's frame at n / rate after time 0. The sound ends
// where the pictures do.

struct VideoSettings {
  double fps = 0;  // 0: the VGA's refresh rate
  VideoSize size;  // the screen scaled as video_scale.h says
  VideoCodec codec = VideoCodec::h264;
  bool crt = false;  // drawn as a VGA monitor's scan lines (--crt) where the size allows
};

struct VideoState;

// The machine's video; one at a time (a video started again starts afresh).
class VideoCapture {
 public:
  VideoCapture();
  // Completes the file as far as it got: the machine closes the video first.
  ~VideoCapture();
  VideoCapture(const VideoCapture&) = delete;
  VideoCapture& operator=(const VideoCapture&) = delete;

  // Creates the file. A file that cannot be created, an unknown extension or
  // one that cannot hold the codec ends the program with exit code 1, as does
  // a file that cannot be written on: then it is completed as far as it got.
  void start(const std::filesystem::path& file, const VideoSettings& settings);
  // Whether a video is being made (frames are wanted).
  bool is_recording() const;
  // The refresh with this index has come while the display is open, showing this frame.
  void at_refresh(int64_t refresh, const ShownFrame& shown);
  // The card's frames from its frame `first` (counted at its rate from the
  // time origin) on; `interleaved` nullptr for silence.
  void sound(int64_t first, const int16_t* interleaved, size_t frames, const AudioFormat& format);
  // The show's expected length in seconds (the music's), for the progress line; 0: unknown.
  void set_progress_total(double seconds);
  // The show has come to its end (the progress line's last says 100%).
  void show_ended();
  // Completes the file, as far as it got after a failure. Idempotent. The
  // part of the file that could not be written, if any.
  std::optional<CaptureError> close();

 private:
  std::unique_ptr<VideoState> state_;
};
