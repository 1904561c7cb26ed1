#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/capture/capture_failure.h"
#include "platform/capture/capture_file.h"

// --sync-log FILE: a line "scene N NS" when each scene's first frame is whole
// on the screen, NS on the system's monotonic clock, so that a tool outside
// the program (scripts/bench) can find that frame among the presents it
// stamps and line it up with the audio it times; and as the next scene
// begins, "frames N COUNT NS": the frames scene N showed, the last at NS (how
// often it looks at the music's order); and after a seek "seek TARGET ASKED
// SHOWN", its moment in ns of show time, when it was asked for and when its
// first picture was presented. Only real time is logged: the scenes
// run silently before a later first scene are not.

// Every line is checked as it is written and the file as it is closed: a
// sync log that cannot be written ends the program as every capture does.
class SyncLog {
 public:
  // Starts the file (emptied). False with the cause in error.
  bool open(const std::filesystem::path& file, std::string& error);
  // Scene `scene` has begun; 0, the end of the show, is not logged.
  void scene_begins(int scene);
  // A frame is whole on the screen: the first one of a scene is logged.
  void frame_shown();
  // Closes the file; the first failure, if any. Closing a closed log does nothing.
  std::optional<CaptureError> close();
  // A seek asked for at asked_ns (on the same clock) to show time target_ns
  // has presented its first picture: "seek TARGET ASKED SHOWN".
  void seek_shown(int64_t target_ns, int64_t asked_ns);
  // Now on the log's clock.
  static int64_t now_ns();

 private:
  void write_line(const char* line);

  CaptureFile file_;
  std::optional<CaptureError> failure_;
  // The scene whose first frame is still to come (0: none).
  int waiting_scene_ = 0;
  // The scene running, its frames so far and when the last was whole.
  int scene_ = 0;
  int64_t frames_ = 0;
  int64_t last_frame_ns_ = 0;
};

// The running machine's sync log.
bool sync_log_open(const std::filesystem::path& file, std::string& error);
void sync_log_scene_begins(int scene);
void sync_log_frame_shown();
