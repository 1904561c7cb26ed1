#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/video_settings.h"

// How the window presents: at the display's refresh where a GPU draws (auto),
// or one way whatever the system has.
enum class Presentation { automatic, vsync, surface };

// The command line. "--" options are the port's; every other argument is the demo's own.
struct Options {
  std::filesystem::path data_dir;  // empty: the default data directory
  bool headless = false;
  std::optional<std::filesystem::path> record_dir;
  std::optional<std::filesystem::path> record_index_dir;  // frames.csv and frames.crc32 only
  int record_threads = 0;  // the threads that encode --record's pictures; 0: one per core
  int fps = 35;
  bool fullscreen = false;
  int scale = 3;
  bool square_pixels = false;       // 320 x 200 as square pixels instead of the monitor's 4:3
  bool integer_scale = false;       // whole-number scale factors only when resized
  bool crt = false;                 // the window and the video drawn as a VGA monitor's scan lines
  int from_scene = 0;               // 1 to 7: virtual time until that scene begins; 0: from the start
  std::optional<int64_t> start_at;  // ns of show time: virtual time up to the first refresh at or after it
  std::optional<std::filesystem::path> shots_dir;  // F12's screenshots; none: the current directory
  std::optional<std::filesystem::path> video_file;
  double video_fps = 0;  // 0: the VGA's 70.086 Hz
  Presentation present = Presentation::automatic;
  std::optional<std::filesystem::path> sync_log;  // each scene's first frame, stamped
  VideoSize video_size;                           // 1280 x 960
  VideoCodec video_codec = VideoCodec::h264;
  std::vector<std::string> demo_args;

  // Headless runs, recordings, their indexes and videos run in virtual time.
  bool virtual_time() const {
    return headless || record_dir.has_value() || record_index_dir.has_value() || video_file.has_value();
  }
};

// The options of this run.
Options& options();

// The demo's first own argument, or "" when there is none.
std::string first_argument();
