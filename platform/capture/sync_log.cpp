#include "platform/capture/sync_log.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/time/clock_control.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct SyncLog {
  std::unique_ptr<std::FILE, FileCloser> file;
  // The scene whose first frame is still to come (0: none).
  int waiting_scene = 0;
  // The scene running, its frames so far and when the last was whole.
  int scene = 0;
  int64_t frames = 0;
  int64_t last_frame_ns = 0;
};

int64_t monotonic_ns() {
  // steady_clock is CLOCK_MONOTONIC here, the clock the bench's stamps use.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SyncLog& sync_log() {
  static SyncLog s;
  return s;
}

}  // namespace

bool sync_log_open(const std::filesystem::path& file, std::string& error) {
  SyncLog& s = sync_log();
  s.file.reset(std::fopen(file.c_str(), "w"));
  if (!s.file) {
    error = std::strerror(errno);
    return false;
  }
  s.waiting_scene = 0;
  s.scene = 0;
  return true;
}

void sync_log_scene_begins(int scene) {
  SyncLog& s = sync_log();
  if (!s.file || clock_is_virtual()) return;
  if (s.scene != 0 && s.frames > 0) {
    std::fprintf(s.file.get(), "frames %d %lld %lld\n", s.scene, static_cast<long long>(s.frames),
                 static_cast<long long>(s.last_frame_ns));
    std::fflush(s.file.get());
  }
  s.scene = scene;
  s.frames = 0;
  s.waiting_scene = scene;
}

void sync_log_frame_shown() {
  SyncLog& s = sync_log();
  if (!s.file || s.scene == 0 || clock_is_virtual()) return;
  const int64_t ns = monotonic_ns();
  ++s.frames;
  s.last_frame_ns = ns;
  if (s.waiting_scene == 0) return;
  std::fprintf(s.file.get(), "scene %d %lld\n", s.waiting_scene, static_cast<long long>(ns));
  std::fflush(s.file.get());
  s.waiting_scene = 0;
}

void reset_sync_log() { sync_log() = SyncLog{}; }
