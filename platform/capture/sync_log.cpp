/*
 * Appends text lines that time the show's scenes and seeks on the steady clock. scene_begins arms
 * waiting_scene_; the next frame_shown writes the scene line and disarms it. Later frames only
 * update a count and a time in memory, which the next scene_begins writes out.
 */
#include "platform/capture/sync_log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/time/clock_control.h"

namespace {

int64_t monotonic_ns() {
  // steady_clock is CLOCK_MONOTONIC here, the clock the bench's stamps use.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SyncLog::open(const std::filesystem::path& file, std::string& error) {
  failure_.reset();
  if (!file_.create(file, error)) return false;
  waiting_scene_ = 0;
  scene_ = 0;
  return true;
}

void SyncLog::write_line(const char* line) {
  std::string error;
  if (file_.append(std::string_view(line), error)) return;
  // Recorded before the close below, which is handed the same error string.
  failure_ = CaptureError{"sync log", file_.path(), error};
  file_.close(error);
  capture_failed(*failure_);
}

void SyncLog::scene_begins(int scene) {
  if (!file_.is_open() || clock_is_virtual()) return;
  // A scene that showed no frame gets no frames line; scene 0 still writes out the last scene's
  // count.
  if (scene_ != 0 && frames_ > 0) {
    char line[80];
    std::snprintf(line, sizeof line, "frames %d %lld %lld\n", scene_, static_cast<long long>(frames_),
                  static_cast<long long>(last_frame_ns_));
    write_line(line);
  }
  scene_ = scene;
  frames_ = 0;
  waiting_scene_ = scene;
}

void SyncLog::frame_shown() {
  if (!file_.is_open() || scene_ == 0 || clock_is_virtual()) return;
  // Stamped before any formatting or writing, so the log's own work does not delay it.
  const int64_t ns = monotonic_ns();
  ++frames_;
  last_frame_ns_ = ns;
  if (waiting_scene_ == 0) return;
  char line[48];
  std::snprintf(line, sizeof line, "scene %d %lld\n", waiting_scene_, static_cast<long long>(ns));
  write_line(line);
  waiting_scene_ = 0;
}

std::optional<CaptureError> SyncLog::close() {
  const std::filesystem::path file = file_.path();
  std::string error;
  // An earlier write failure is kept over one from closing.
  if (!file_.close(error) && !failure_) failure_ = CaptureError{"sync log", file, error};
  return failure_;
}

int64_t SyncLog::now_ns() { return monotonic_ns(); }

// SHOWN is read in here, so call this as soon as the picture is presented.
void SyncLog::seek_shown(int64_t target_ns, int64_t asked_ns) {
  if (!file_.is_open()) return;
  char line[96];
  std::snprintf(line, sizeof line, "seek %lld %lld %lld\n", static_cast<long long>(target_ns),
                static_cast<long long>(asked_ns), static_cast<long long>(monotonic_ns()));
  write_line(line);
}
